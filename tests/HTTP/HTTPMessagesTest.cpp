/*
 * Checks the HTTP message types without a network: how headers are stored, replaced and joined,
 * how a response reads its status, request ID and Retry-After, how form fields are encoded, and
 * which headers a request goes out with. Header names are looked up without regard to case, yet
 * their spelling and order are kept, so many checks compare the whole field list and not single
 * values. Most of the rest are tables of input and expected result, where nullopt stands for a
 * value that is absent or was rejected.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "Base/Version.h"
#include "HTTP/FormField.h"
#include "HTTP/HTTPHeaders.h"
#include "HTTP/HTTPResponse.h"
#include "HTTP/OutgoingHeaders.h"

namespace ruvel {
namespace {

using Fields = std::vector<HTTPHeaders::Field>;

// The later "accept" takes over the first place, in front of Content-Type, instead of moving to
// the end.
TEST(HTTPHeaders, LiteralPairsReplaceEarlierNamesInPlaceUnderTheLaterSpelling) {
    HTTPHeaders headers{{"Accept", "a"}, {"Content-Type", "b"}, {"accept", "c"}};
    EXPECT_EQ(headers.fields(), (Fields{{"accept", "c"}, {"Content-Type", "b"}}));
    EXPECT_EQ(headers.value("ACCEPT"), "c");
}

TEST(HTTPHeaders, AssignmentKeepsPlaceAppendsNewNamesAndRemovesWithAbsent) {
    HTTPHeaders headers{{"A", "1"}, {"Content-Type", "b"}, {"C", "3"}};
    // Setting nullopt removes the field, found here although the case differs.
    headers.set("CONTENT-TYPE", std::nullopt);
    EXPECT_EQ(headers.fields(), (Fields{{"A", "1"}, {"C", "3"}}));
    headers.set("New", "n");
    // Replacing keeps the position of "A" but takes the new spelling "a". A name not yet present,
    // like "New", is added at the end.
    headers.set("a", "one");
    EXPECT_EQ(headers.fields(), (Fields{{"a", "one"}, {"C", "3"}, {"New", "n"}}));
    EXPECT_EQ(headers.value("missing"), std::nullopt);

    std::vector<std::string> names;
    for (const auto& field : headers) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "C", "New"}));
}

TEST(HTTPHeaders, JoiningKeepsTheFirstPlaceTheLastSpellingAndEveryValueInOrder) {
    // The last Accept line is empty and still counts as a value: "a", "c" and "" give "a, c, "
    // with the separator at the end.
    EXPECT_EQ(HTTPHeaders::joining({{"Accept", "a"}, {"Content-Type", "b"}, {"accept", "c"}, {"X", "d"}, {"ACCEPT", ""},
                                    {"x", "e"}})
                  .fields(),
              (Fields{{"ACCEPT", "a, c, "}, {"Content-Type", "b"}, {"x", "d, e"}}));
    EXPECT_EQ(HTTPHeaders::joining({}), HTTPHeaders());
}

// Names that share a hash slot, or differ only in case or length, must still
// be told apart: many near-alike names, each repeated, come out once each.
TEST(HTTPHeaders, JoiningTellsManyNearlyAlikeNamesApart) {
    std::vector<HTTPHeaders::Field> lines;
    Fields expected;
    for (int i = 0; i < 3000; ++i) {
        // The number of extra letters cycles from 0 to 6: 8 gives "x-a8" and 9 gives "x-aa9". The
        // number at the end keeps each name unique.
        std::string name = "x-" + std::string(static_cast<std::size_t>(i % 7), 'a') + std::to_string(i);
        lines.push_back({name, "1"});
        expected.push_back({name, "1, 2"});
    }
    // A second pass, so that the repeat of a name comes 3,000 lines after its first use and not
    // right behind it.
    for (int i = 0; i < 3000; ++i) {
        std::string name = lines[static_cast<std::size_t>(i)].name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and a plain char may be negative.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lines.push_back({name, "2"});
        // The repeat is in capitals, and joining keeps the last spelling, so the expected name
        // changes while its place stays.
        expected[static_cast<std::size_t>(i)].name = name;
    }
    EXPECT_EQ(HTTPHeaders::joining(std::move(lines)).fields(), expected);
}

TEST(HTTPHeaders, TokensAreWhatMethodsAndNamesMayBe) {
    for (const char* token : {"GET", "M-SEARCH", "x-api-key", "A1!#$%&'*+.^_`|~"}) {
        EXPECT_TRUE(isHTTPToken(token)) << token;
    }
    // The rejected ones include the empty string, white space, separators such as ":" and ",",
    // letters outside ASCII and the control character DEL.
    for (const char* other : {"", "GET /", "a:b", "a\r\n", "\"q\"", "(c)", "a,b", "a;b", "caf\u00E9", "a\x7F"}) {
        EXPECT_FALSE(isHTTPToken(other)) << other;
    }
}

// Lookup ignores case but equality does not, so two sets of headers that answer value() alike can
// still be unequal.
TEST(HTTPHeaders, EqualityComparesNamesWithCase) {
    EXPECT_NE((HTTPHeaders{{"Accept", "a"}}), (HTTPHeaders{{"accept", "a"}}));
    EXPECT_EQ((HTTPHeaders{{"Accept", "a"}}), (HTTPHeaders{{"Accept", "a"}}));
}

TEST(HTTPResponse, RequestIDPrefersXRequestID) {
    EXPECT_EQ((HTTPResponse{200, {{"X-Request-Id", "x1"}}, {}}).requestID(), "x1");
    // Request-Id stands first here, so the choice follows the name and not the order of the
    // fields.
    EXPECT_EQ((HTTPResponse{200, {{"Request-Id", "r1"}, {"X-Request-Id", "x1"}}, {}}).requestID(), "x1");
    EXPECT_EQ((HTTPResponse{200, {{"request-id", "r1"}}, {}}).requestID(), "r1");
    EXPECT_EQ((HTTPResponse{200, {}, {}}).requestID(), std::nullopt);
}

TEST(HTTPResponse, SuccessIsTheTwoHundreds) {
    // The values on both sides of each edge, 199 and 200, then 299 and 300. The first entry names
    // std::pair so that the list's type can be deduced.
    for (auto [status, success] : {std::pair{199, false}, {200, true}, {299, true}, {300, false}, {404, false}}) {
        EXPECT_EQ((HTTPResponse{status, {}, {}}).isSuccess(), success) << status;
    }
}

TEST(HTTPResponse, RetryAfterReadsWholeSecondsOnly) {
    struct Case {
        const char* header;
        std::optional<std::int64_t> seconds;
    };
    // The largest 64-bit value is accepted and one more is rejected instead of wrapping round. A
    // minus sign is allowed only before zero: "-0" gives 0 and "-5" gives nothing. White space is
    // trimmed at the ends, but inside, as in "1 2", it makes the value invalid. The date form is
    // not read.
    const Case cases[] = {
        {"120", 120},
        {" 7 ", 7},
        {"\t7\t", 7},
        {"\n7\u2003", 7},  // Unicode white space and line breaks trim too
        {"+5", 5},
        {"0", 0},
        {"-0", 0},
        {"-00", 0},
        {"9223372036854775807", INT64_MAX},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"5s", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        HTTPResponse response{503, {{"Retry-After", c.header}}, {}};
        auto expected = c.seconds ? std::optional(Duration::seconds(*c.seconds)) : std::nullopt;
        EXPECT_EQ(response.retryAfter(), expected) << "\"" << c.header << "\"";
    }
    EXPECT_EQ((HTTPResponse{503, {}, {}}).retryAfter(), std::nullopt);
    EXPECT_EQ((HTTPResponse{503, {{"retry-after", "3"}}, {}}).retryAfter(), Duration::seconds(3));
}

TEST(FormField, UrlEncodingOfTheFormSerialisation) {
    struct Case {
        std::vector<FormField> fields;
        const char* encoded;
    };
    // Only letters, digits and "*", "-", "." and "_" stay as they are. A space becomes "+", so a
    // real plus has to become %2B. Other text is encoded byte by byte: "é" is two bytes in UTF-8
    // and gives %C3%A9. The last value is built with its length because it begins with a NUL.
    const Case cases[] = {
        {{}, ""},
        {{{"", ""}}, "="},
        {{{"a b", "x&y"}, {"k", "~é"}}, "a+b=x%26y&k=%7E%C3%A9"},
        {{{"AZaz09*-._", "+/=?%"}}, "AZaz09*-._=%2B%2F%3D%3F%25"},
        {{{"n", std::string("\0\x7f\xff\r\n", 5)}}, "n=%00%7F%FF%0D%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormField::urlEncoded(c.fields), c.encoded);
}

HTTPRequest requestWith(HTTPBody body, HTTPHeaders headers = {}) {
    return HTTPRequest{"POST", "http://127.0.0.1/", std::move(headers), std::move(body), std::nullopt};
}

TEST(OutgoingHeaders, UserAgentAndContentTypeByBodyKind) {
    const std::string agent = "ruvel/" + std::string(RuvelCore::version);
    EXPECT_EQ(HTTP::userAgent, agent);
    // The form has no parts; only its boundary "B" matters, as it shows up in the content type.
    MultipartForm form({}, "B");
    struct Case {
        const char* label;
        HTTPRequest request;
        Fields expected;
    };
    // Added headers go behind the caller's, Content-Type before User-Agent. A type that comes with
    // the body yields to the one in the request, except for multipart, whose type carries the
    // boundary: it replaces the caller's and keeps that one's place between "A" and "Z".
    const Case cases[] = {
        {"nothing set", requestWith(HTTPBody::none()), {{"User-Agent", agent}}},
        {"own user agent kept", requestWith(HTTPBody::none(), {{"user-agent", "x"}}), {{"user-agent", "x"}}},
        {"data without type", requestWith(HTTPBody::data("{}")), {{"User-Agent", agent}}},
        {"data with type",
         requestWith(HTTPBody::data("{}", "application/json")),
         {{"Content-Type", "application/json"}, {"User-Agent", agent}}},
        {"data type yields to the request's",
         requestWith(HTTPBody::data("{}", "application/json"), {{"content-type", "text/plain"}}),
         {{"content-type", "text/plain"}, {"User-Agent", agent}}},
        {"file with type",
         requestWith(HTTPBody::file("/x", "audio/ogg")),
         {{"Content-Type", "audio/ogg"}, {"User-Agent", agent}}},
        {"form",
         requestWith(HTTPBody::form({})),
         {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", agent}}},
        {"form keeps the request's type",
         requestWith(HTTPBody::form({}), {{"Content-Type", "text/plain"}}),
         {{"Content-Type", "text/plain"}, {"User-Agent", agent}}},
        {"multipart replaces the request's type in place",
         requestWith(HTTPBody::multipart(form), {{"A", "1"}, {"content-type", "text/plain"}, {"Z", "2"}}),
         {{"A", "1"}, {"Content-Type", "multipart/form-data; boundary=B"}, {"Z", "2"}, {"User-Agent", agent}}},
    };
    for (const auto& c : cases) EXPECT_EQ(outgoingHeaders(c.request).fields(), c.expected) << c.label;
}

}  // namespace
}  // namespace ruvel
