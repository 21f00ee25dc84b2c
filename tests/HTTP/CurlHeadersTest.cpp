#include <gtest/gtest.h>

#include <memory>

#include "HTTP/CurlHeaders.h"
#include "HTTP/TransportError.h"

namespace ruvel {
namespace {

std::vector<std::string> linesOf(const HTTPHeaders& headers) {
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(curlHeaderList(headers), &curl_slist_free_all);
    std::vector<std::string> lines;
    for (curl_slist* item = list.get(); item; item = item->next) lines.emplace_back(item->data);
    return lines;
}

TEST(CurlHeaders, RequestLinesKeepEmptyValuesAndSilenceCurlsOwn) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(linesOf({{"Authorization", "Bearer t"}, {"X-Empty", ""}}),
              (Lines{"Authorization: Bearer t", "X-Empty;", "Content-Type:", "Expect:"}));
    EXPECT_EQ(linesOf({{"content-type", "application/json"}, {"expect", "100-continue"}}),
              (Lines{"content-type: application/json", "expect: 100-continue"}));
}

TEST(CurlHeaders, LinesThatWouldWriteOtherHeadersAreRefused) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"X-Key", "a\r\nX-Injected: 1"},
             {"X-Key", "a\nb"},
             {"X-Key", std::string("a\0b", 3)},
             {"Bad Name", "v"},
             {"Bad:Name", "v"},
             {"", "v"},
         }) {
        try {
            linesOf({{name, value}});
            ADD_FAILURE() << "accepted \"" << name << "\"";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportError::Kind::other);
        }
    }
}

TEST(CurlHeaders, AnswerLinesAreTrimmedAndRepeatsJoined) {
    HTTPHeaders headers;
    std::string lastName;
    for (const char* line : {"Content-Type:  text/plain \r\n", "Via: a\r\n", "via:b\r\n", "X-Empty:\r\n",
                             "not a header\r\n", ": no name\r\n", "\r\n"}) {
        addResponseHeaderLine(headers, line, lastName);
    }
    EXPECT_EQ(headers.fields(), (std::vector<HTTPHeaders::Field>{
                                    {"Content-Type", "text/plain"}, {"via", "a, b"}, {"X-Empty", ""}}));
}

// An old server may fold a long value onto lines that begin with a blank.
TEST(CurlHeaders, FoldedAnswerLinesContinueTheirValue) {
    HTTPHeaders headers;
    std::string lastName;
    for (const char* line : {" stray\r\n", "X-Long: first\r\n", "  second \r\n", "Via: a\r\n", "X-Long: again\r\n",
                             "\tthird\r\n", "X-Empty:\r\n", " filled\r\n"}) {
        addResponseHeaderLine(headers, line, lastName);
    }
    EXPECT_EQ(headers.fields(), (std::vector<HTTPHeaders::Field>{
                                    {"X-Long", "first second, again third"}, {"Via", "a"}, {"X-Empty", "filled"}}));
}

}  // namespace
}  // namespace ruvel
