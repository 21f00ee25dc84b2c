/*
 * Checks which redirects are turned into a next request and what that request carries over.
 * redirectedRequest takes the request just sent, the status and the target URL, and returns an
 * empty optional when the hop must not be followed. The tests take its rules in turn: scheme and
 * loopback, credentials, method and body, and the optional redirect domain, which travels with the
 * request from hop to hop. The host comparison behind such a domain rule is checked by itself at
 * the end.
 */
#include <gtest/gtest.h>

#include "HTTP/Redirect.h"
#include "HTTP/URL.h"

namespace ruvel {
namespace {

// Carries two credential headers and one harmless one, so a test can tell selective removal from
// dropping or keeping the whole set.
HTTPRequest download(std::string url) {
    return HTTPRequest{"GET", std::move(url), {{"Authorization", "Bearer t"}, {"xi-api-key", "k"}, {"Accept", "*/*"}}};
}

TEST(Redirect, FollowsHttpsAndLoopbackOnlyHops) {
    struct Case {
        const char* from;
        const char* to;
        bool followed;
    };
    // Plain http is followed only when both ends are loopback hosts, whatever their ports. An
    // https request never steps down to http, not even towards loopback, and other schemes are
    // refused.
    const Case cases[] = {
        {"https://api.example/a", "https://cdn.example/b", true},
        {"https://api.example/a", "http://cdn.example/b", false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:9090/b", true},
        {"http://localhost/a", "http://[::1]:9/b", true},
        {"http://127.0.0.1/a", "http://cdn.example/b", false},
        {"https://api.example/a", "http://127.0.0.1/b", false},
        {"https://api.example/a", "ftp://cdn.example/b", false},
        {"https://api.example/a", "file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redirectedRequest(download(c.from), 302, c.to).has_value(), c.followed) << c.from << " -> " << c.to;
    }
    // A 304 is in the 3xx range but is no redirect. The https target would be followed after a
    // 302, so only the status can cause the refusal.
    EXPECT_FALSE(redirectedRequest(download("https://a.example/"), 304, "https://a.example/b"));
    EXPECT_FALSE(redirectedRequest(download("https://a.example/"), 200, "https://a.example/b"));
}

TEST(Redirect, CredentialsStayWithTheirOrigin) {
    // Still the same origin: host names compare without case, and 443 is the default port of
    // https. The new URL keeps the spelling it was given.
    auto same = redirectedRequest(download("https://api.example/a"), 302, "https://API.example:443/b");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->url, "https://API.example:443/b");
    EXPECT_EQ(same->headers, download("").headers);

    // A different port alone, here 8443 against the implied 443, makes another origin and costs
    // the request its credentials.
    for (const char* elsewhere : {"https://cdn.example/b", "https://api.example:8443/b", "https://evil.example/"}) {
        auto next = redirectedRequest(download("https://api.example/a"), 307, elsewhere);
        ASSERT_TRUE(next) << elsewhere;
        EXPECT_EQ(next->headers, (HTTPHeaders{{"Accept", "*/*"}})) << elsewhere;
    }
}

TEST(Redirect, SeeOtherAndPostRedirectsContinueAsGet) {
    HTTPRequest post{"POST", "https://a.example/", {{"Content-Type", "application/json"}}, HTTPBody::data("{}")};
    // The body is dropped with the change to GET, so the Content-Type that described it must go
    // too.
    for (int status : {301, 302, 303}) {
        auto next = redirectedRequest(post, status, "https://a.example/b");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->method, "GET") << status;
        EXPECT_EQ(next->body, HTTPBody::none()) << status;
        EXPECT_FALSE(next->headers.contains("Content-Type")) << status;
    }
    for (int status : {307, 308}) {
        auto next = redirectedRequest(post, status, "https://a.example/b");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->method, "POST") << status;
        EXPECT_EQ(next->body, post.body) << status;
    }
}

TEST(Redirect, ARedirectDomainKeepsEveryHopUnderIt) {
    HTTPRequest request{"GET",
                        "https://bucket.storage.example/a.mp3",
                        {{"User-Agent", "ruvel/0.1.1"}},
                        {},
                        std::nullopt,
                        "storage.example"};
    struct Case {
        const char* to;
        bool followed;
    };
    // A target must have at least one label in front of the domain, so the match has to fall on a
    // dot, and the scheme must be https.
    const Case cases[] = {
        {"https://other.storage.example/b", true},
        {"https://A.B.STORAGE.EXAMPLE/b", true},
        {"https://storage.example/b", false},      // the domain itself
        {"https://evilstorage.example/b", false},  // only a common ending
        {"https://storage.example.evil.example/b", false},
        {"http://other.storage.example/b", false},  // not https
        {"https://cdn.example/b", false},
    };
    for (const auto& c : cases) {
        auto next = redirectedRequest(request, 302, c.to);
        EXPECT_EQ(next.has_value(), c.followed) << c.to;
        if (next) {
            EXPECT_EQ(next->redirectDomain, "storage.example") << "the rule holds for the next hop too";
        }
    }
    // Even between loopback hosts, which are otherwise followed over http.
    HTTPRequest local{"GET", "http://127.0.0.1:8080/a", {}, {}, std::nullopt, "storage.example"};
    // The same hop without a redirect domain is followed in the loopback table above, so the
    // domain is what stops it.
    EXPECT_FALSE(redirectedRequest(local, 302, "http://127.0.0.1:9090/b"));
}

TEST(URL, HostUnderADomain) {
    EXPECT_TRUE(isHostUnder("a.example.com", "example.com"));
    EXPECT_TRUE(isHostUnder("X.Y.EXAMPLE.COM", "example.com"));
    EXPECT_TRUE(isHostUnder("x.example.com", "EXAMPLE.com"));
    EXPECT_FALSE(isHostUnder("example.com", "example.com"));
    // Nothing stands before the dot, so there is no label under the domain; a plain suffix check
    // would accept this host.
    EXPECT_FALSE(isHostUnder(".example.com", "example.com"));
    EXPECT_FALSE(isHostUnder("badexample.com", "example.com"));
    EXPECT_FALSE(isHostUnder("", "example.com"));
}

}  // namespace
}  // namespace ruvel
