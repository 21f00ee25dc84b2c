/*
 * Checks how a text becomes a URL and what can be asked of the result. The table tests feed texts
 * to URL::parse, compare the parts of the good ones and expect std::nullopt for the rest. The
 * loopback test passes hosts to isLoopbackHost both as plain strings and as the parser returns
 * them, since the two must agree on spelling. The last tests derive origins, host-and-port texts
 * and extended queries from parsed URLs.
 */
#include <gtest/gtest.h>

#include "HTTP/URL.h"

namespace ruvel {
namespace {

TEST(URL, ReadsThePartsAsTheTransferWillSeeThem) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        // Empty when the text names no port. The parser does not fill in the scheme's default
        // here; origin() does that.
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
        bool fragment;
    };
    // The expected parts are normalised. Scheme and host come out in lower case, an IPv6 host
    // loses its brackets and is shortened, user and password stay out of the host, and an empty
    // path becomes "/". Dot segments are resolved but escapes are kept, so "/a/../b%20c" gives
    // "/b%20c".
    const Case cases[] = {
        {"HTTPS://Api.Example/x?y", "https", "api.example", std::nullopt, "/x", "y", false},
        {"http://[::1]:8080/", "http", "::1", 8080, "/", std::nullopt, false},
        {"http://[0:0:0:0:0:0:0:1]/", "http", "::1", std::nullopt, "/", std::nullopt, false},
        {"http://user:pw@h:80", "http", "h", 80, "/", std::nullopt, false},
        {"http://h?", "http", "h", std::nullopt, "/", "", false},
        {"http://h#", "http", "h", std::nullopt, "/", std::nullopt, true},
        {"http://h/a/../b%20c?q=1&r=%2F#f", "http", "h", std::nullopt, "/b%20c", "q=1&r=%2F", true},
        // Numeric forms of an IPv4 address read as the address they reach.
        {"http://0x7f.1/", "http", "127.0.0.1", std::nullopt, "/", std::nullopt, false},
        {"http://2130706433/", "http", "127.0.0.1", std::nullopt, "/", std::nullopt, false},
        {"ftp://files.example/a", "ftp", "files.example", std::nullopt, "/a", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.text);
        // Stops the test before the lines below dereference an empty result.
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->hasFragment(), c.fragment) << c.text;
    }
}

TEST(URL, TextsThatAreNoURLWithAHostParseAsNothing) {
    for (const char* text : {"",
                             "h",
                             "relative/path",
                             "/p",
                             "http://",
                             "http:///p",
                             "http://?q",
                             "http:h",
                             "mailto:a@b.example",
                             "file:///etc/passwd",
                             "1http://h",
                             "ht tp://h",
                             "http://h/ p",
                             "http://h\t/",
                             "http://h/\r\nX: 1",
                             "http://h\u00A0",
                             "http://h\u00E9",
                             "http://h:x",
                             "http://h:99999",
                             "http://h/%zz",
                             "http://h/%4",
                             "http://[::1",
                             "http://h/[x]",
                             "http://h/#a#b",
                             "http://h/\\x",
                             "http://h/\"x\"",
                             "http://h/<x>"}) {
        EXPECT_EQ(URL::parse(text), std::nullopt) << text;
    }
    EXPECT_EQ(URL::parse(std::string("http://h/\0x", 10)), std::nullopt);
}

// One rule for every caller, spelled as the parser gives hosts.
TEST(URL, LoopbackHosts) {
    for (const char* host :
         {"localhost", "LOCALHOST", "127.0.0.1", "127.8.9.1", "127.255.255.255", "::1", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    // "[::1]" is refused because the parser returns IPv6 hosts without brackets. Names that merely
    // begin or end with a loopback name do not count either.
    for (const char* host : {"", "128.0.0.1", "126.255.255.255", "localhost.example", "127.0.0.1.example", "[::1]",
                             "::2", "::", "10.0.0.2", "example.localhost"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
    for (const char* text : {"http://[::1]:9/", "http://Localhost/", "http://0x7f.1/", "http://127.1/"}) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_TRUE(isLoopbackHost(url->host())) << text;
    }
}

TEST(URL, OriginsAndAddresses) {
    // With no port in the text, the origin takes 443 from https, so the next line can find an
    // explicit :443 equal to none.
    EXPECT_EQ(URL::parse("HTTPS://Api.Example/x")->origin(), (URLOrigin{"https", "api.example", 443}));
    EXPECT_EQ(URL::parse("https://api.example:443/y")->origin(), URL::parse("https://API.example/")->origin());
    EXPECT_NE(URL::parse("https://api.example:8443/")->origin(), URL::parse("https://api.example/")->origin());
    EXPECT_NE(URL::parse("http://api.example/")->origin(), URL::parse("https://api.example/")->origin());

    // hostAndPort puts the brackets back round an IPv6 host, as the colon before the port would
    // otherwise be ambiguous. A port that the text lacks is left out, not defaulted.
    EXPECT_EQ(URL::parse("https://[::1]:8443/x")->hostAndPort(), "[::1]:8443");
    EXPECT_EQ(URL::parse("http://Box:1234/v1")->hostAndPort(), "box:1234");
    EXPECT_EQ(URL::parse("https://api.example/x")->hostAndPort(), "api.example");
}

TEST(URL, AppendingAQueryKeepsTheOneThereAndTheFragment) {
    const std::vector<FormField> fields{{"page", "1"}, {"q", "a b&c"}};
    struct Case {
        const char* base;
        const char* expected;
    };
    // The separator depends on what is there: "?" without a query, "&" after a non-empty one,
    // nothing after a bare "?". New fields go before the fragment, with a space written as "+" and
    // "&" as "%26".
    const Case cases[] = {
        {"https://api.example/files/", "https://api.example/files/?page=1&q=a+b%26c"},
        {"https://api.example/auth?client=x", "https://api.example/auth?client=x&page=1&q=a+b%26c"},
        {"https://api.example/auth?", "https://api.example/auth?page=1&q=a+b%26c"},
        {"https://api.example/a?x#top", "https://api.example/a?x&page=1&q=a+b%26c#top"},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.base)->appendingQuery(fields);
        EXPECT_EQ(url.text(), c.expected) << c.base;
        // Parsing the new text again must give an equal URL, so the stored parts cannot drift from
        // the text.
        EXPECT_EQ(URL::parse(url.text()), url) << c.base;
    }
    // With no fields the URL stays equal to the old one and gains no stray "?".
    auto plain = URL::parse("https://api.example/x");
    EXPECT_EQ(plain->appendingQuery({}), plain);
}

}  // namespace
}  // namespace ruvel
