/*
 * Tests both directions of header handling around libcurl. curlHeaderList turns HTTPHeaders into
 * the list of lines curl sends, refusing names and values that would break the request's framing;
 * ResponseHeaderReader takes an answer's raw lines one by one, joins repeats and folded lines, and
 * hands the result over once through headers() on an rvalue. Refusals in either direction are
 * TransportErrors. The last test counts large allocations and runs only in sanitized builds, where
 * the hooks exist.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Base/Sanitizers.h"
#include "HTTP/CurlHeaders.h"
#include "HTTP/TransportError.h"

// Allocations are counted through a sanitizer's hooks, which see every one
// whatever allocator runs beneath.
#ifdef RUVEL_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace ruvel {
namespace {

std::vector<std::string> linesOf(const HTTPHeaders& headers) {
    // The list is owned from the moment it is returned, so it is freed even if copying a line
    // throws.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(curlHeaderList(headers), &curl_slist_free_all);
    std::vector<std::string> lines;
    for (curl_slist* item = list.get(); item; item = item->next) lines.emplace_back(item->data);
    return lines;
}

// In curl's list, "Name;" sends a header with an empty value, while "Name:" with nothing after it
// stops curl from sending its own header of that name.
TEST(CurlHeaders, RequestLinesKeepEmptyValuesAndSilenceCurlsOwn) {
    using Lines = std::vector<std::string>;
    // Neither Content-Type nor Expect is given, so both are silenced at the end of the list. In
    // the second call they are given in lowercase and no silencing line follows, so the names are
    // matched without regard to case.
    EXPECT_EQ(linesOf({{"Authorization", "Bearer t"}, {"X-Empty", ""}}),
              (Lines{"Authorization: Bearer t", "X-Empty;", "Content-Type:", "Expect:"}));
    EXPECT_EQ(linesOf({{"content-type", "application/json"}, {"expect", "100-continue"}}),
              (Lines{"content-type: application/json", "expect: 100-continue"}));
}

TEST(CurlHeaders, LinesThatWouldWriteOtherHeadersOrTheTransportsOwnAreRefused) {
    struct Case {
        std::string name;
        std::string value;
        const char* message;
    };
    // A line break in a value would begin a header of its own, and a NUL would cut the line short,
    // as curl takes C strings. The message for a bad name leaves the name out: one such as "X-Key:
    // secret" may carry a value that should not reach a log. Headers of framing and connection
    // belong to the transport in any spelling.
    const Case cases[] = {
        {"X-Key", "a\r\nX-Injected: 1", "invalid request: the value of header X-Key holds a line break or NUL"},
        {"X-Key", "a\nb", "invalid request: the value of header X-Key holds a line break or NUL"},
        {"X-Key", std::string("a\0b", 3), "invalid request: the value of header X-Key holds a line break or NUL"},
        {"Bad Name", "v", "invalid request: a header name is no HTTP token"},
        {"Bad:Name", "v", "invalid request: a header name is no HTTP token"},
        {"X-Key: secret", "v", "invalid request: a header name is no HTTP token"},
        {"", "v", "invalid request: a header name is no HTTP token"},
        {"Content-Length", "0", "invalid request: header Content-Length is set by the transport"},
        {"content-length", "5", "invalid request: header content-length is set by the transport"},
        {"Transfer-Encoding", "chunked", "invalid request: header Transfer-Encoding is set by the transport"},
        {"HOST", "other.example", "invalid request: header HOST is set by the transport"},
        {"Connection", "keep-alive", "invalid request: header Connection is set by the transport"},
    };
    for (const auto& c : cases) {
        try {
            // A valid header comes first, so the refusal happens when the list has already been
            // started.
            linesOf({{"Accept", "*/*"}, {c.name, c.value}});
            ADD_FAILURE() << "accepted \"" << c.name << "\"";
        } catch (const TransportError& error) {
            EXPECT_EQ(error, TransportError(TransportError::Kind::other, c.message)) << c.name;
        }
    }
}

HTTPHeaders answerHeaders(std::initializer_list<const char*> lines) {
    ResponseHeaderReader reader;
    for (const char* line : lines) reader.addLine(line);
    // headers() is called on an rvalue, which uses the reader up; each answer therefore gets a
    // reader of its own.
    return std::move(reader).headers();
}

TEST(CurlHeaders, AnswerLinesAreTrimmedAndRepeatsJoined) {
    // Repeats are joined with a comma at the place of the first one, under the spelling of the
    // last: "Via: a" and "via:b" become "via" with "a, b". A line without a colon, one without a
    // name and the closing blank line are passed over.
    auto headers = answerHeaders({"Content-Type:  text/plain \r\n", "Via: a\r\n", "via:b\r\n", "X-Empty:\r\n",
                                  "not a header\r\n", ": no name\r\n", "\r\n"});
    EXPECT_EQ(headers.fields(),
              (std::vector<HTTPHeaders::Field>{{"Content-Type", "text/plain"}, {"via", "a, b"}, {"X-Empty", ""}}));
}

// An old server may fold a long value onto lines that begin with a blank.
TEST(CurlHeaders, FoldedAnswerLinesContinueTheirValue) {
    // A fold with no header before it is dropped. "third" follows the second X-Long, so it
    // continues "again", although the joined value sits ahead of Via in the list.
    auto headers = answerHeaders({" stray\r\n", "X-Long: first\r\n", "  second \r\n", "Via: a\r\n", "X-Long: again\r\n",
                                  "\tthird\r\n", "X-Empty:\r\n", " filled\r\n"});
    EXPECT_EQ(headers.fields(), (std::vector<HTTPHeaders::Field>{
                                    {"X-Long", "first second, again third"}, {"Via", "a"}, {"X-Empty", "filled"}}));
}

// Many names, each new, are what made lookups per line add up.
TEST(CurlHeaders, ManyAnswerLinesAreAllKeptUpToTheBound) {
    ResponseHeaderReader reader;
    constexpr int count = 20'000;
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        std::string line = "h" + std::to_string(i) + ": v\r\n";
        bytes += line.size();
        reader.addLine(line);
    }
    // Repeats the very first of 20,000 names in another case, so the lookup has to reach back over
    // the whole list and ignore case.
    reader.addLine("H0: w\r\n");
    auto headers = std::move(reader).headers();
    ASSERT_EQ(headers.fields().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(headers.fields().front(), (HTTPHeaders::Field{"H0", "v, w"}));
    EXPECT_EQ(headers.value("h19999"), "v");

    ResponseHeaderReader full;
    std::string line(1000, 'x');
    line += ": v\r\n";
    try {
        // The line is added while the total so far is still within maxBytes, so the last pass goes
        // beyond it and the reader must have thrown by then.
        for (std::size_t sent = 0; sent <= ResponseHeaderReader::maxBytes; sent += line.size()) full.addLine(line);
        ADD_FAILURE() << "no bound";
    } catch (const TransportError& error) {
        EXPECT_EQ(error, TransportError::headersTooLarge(ResponseHeaderReader::maxBytes));
    }
    // The 20,000 lines above stayed below the limit, so they were accepted on size and not because
    // the bound went unchecked.
    EXPECT_LT(bytes, ResponseHeaderReader::maxBytes);
}

#ifdef RUVEL_SANITIZED
// The allocations of a page or more this thread makes while counted: what a
// list of lines takes, where a line's own strings are smaller.
thread_local int* largeAllocations = nullptr;
// Runs on each allocation of the process. The pointer is local to the thread and null outside the
// measured stretch, so other threads and the test's own setup are not counted.
void countAllocation(const volatile void*, std::size_t size) {
    if (largeAllocations && size >= 4096) ++*largeAllocations;
}
// The hooks are installed as a pair, so the one for freeing needs a function as well.
void countNothing(const volatile void*) {}
#endif

// A reader gave its memory back at every answer and glibc's heap handed it to
// the system, to fault it in again at the next one: reading a few thousand
// lines took 20 times a plain split of them.
TEST(CurlHeaders, AnswersAfterTheFirstAllocateOnlyTheListTheyHandOver) {
#ifndef RUVEL_SANITIZED
    GTEST_SKIP() << "allocations are counted through a sanitizer's hooks";
#else
    // Static, so that running the test again in the same process does not install the hooks a
    // second time.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, countNothing) != 0;
    ASSERT_TRUE(hooked);
    for (const std::size_t size : {std::size_t(16) << 10, std::size_t(64) << 10, std::size_t(250) << 10}) {
        SCOPED_TRACE(size);
        std::vector<std::string> lines;
        // Lines are added until their total reaches the size, each with a new name, so the number
        // of fields must equal the number of lines.
        for (std::size_t bytes = 0; bytes < size; bytes += lines.back().size()) {
            lines.push_back("h" + std::to_string(lines.size()) + ": v\r\n");
        }
        const auto read = [&] {
            ResponseHeaderReader reader;
            for (const auto& line : lines) reader.addLine(line);
            return std::move(reader).headers();
        };
        ASSERT_EQ(read().fields().size(), lines.size());  // the first one of its size makes the memory kept
        int large = 0;
        largeAllocations = &large;
        for (int answer = 0; answer < 3; ++answer) {
            const HTTPHeaders headers = read();
            EXPECT_EQ(headers.fields().size(), lines.size());
        }
        // Counting stops before the expectation, whose own messages could allocate.
        largeAllocations = nullptr;
        // One for each of the three answers: the list of fields that leaves with the headers. A
        // higher number means the reader's working memory is being allocated anew.
        EXPECT_EQ(large, 3);
    }
#endif
}

}  // namespace
}  // namespace ruvel
