/*
 * Checks how a failed HTTP exchange is repeated: which results are retried, how long each wait is,
 * what is logged and what finally reaches the caller. Most tests hand RetryPolicy::send a Script,
 * which supplies both the operation to run and the Sleeper that waits between runs. The script
 * answers from a fixed list and stores the requested waits, so delays of many seconds are checked
 * without passing. The tests at the end use the real Sleeper and the clock to cover waiting and
 * cancellation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "HTTP/RetryPolicy.h"
#include "HTTP/TransportError.h"
#include "Support/LogCapture.h"

namespace ruvel {
namespace {

using Kind = TransportError::Kind;
using Step = std::variant<HTTPResponse, TransportError>;

// Plays scripted answers and records the waits the loop asks for.
struct Script {
    explicit Script(std::vector<Step> scripted) : steps(std::move(scripted)) {}

    std::vector<Step> steps;
    // Counts the operation's calls and is also the index of the next step.
    std::size_t runs = 0;
    std::vector<Duration> waits;

    // The callback holds a pointer to this Script, which must outlive the Sleeper and stay where
    // it is. It ignores the stop token, so cancellation tests use Sleeper::task() instead.
    Sleeper sleeper() {
        return {[this](Duration d, std::stop_token) { waits.push_back(d); }};
    }
    std::function<HTTPResponse()> operation() {
        return [this]() -> HTTPResponse {
            // The count goes up before a step can throw, so failed runs are included. A loop that
            // runs once too often gets std::out_of_range from at() rather than a made-up answer.
            const Step& step = steps.at(runs++);
            if (const auto* error = std::get_if<TransportError>(&step)) throw *error;
            return std::get<HTTPResponse>(step);
        };
    }
};

HTTPResponse status(int code, HTTPHeaders headers = {}) { return {code, std::move(headers), {}}; }

// Allows for random jitter under the standard policy, whose cap is 1000 ms: a 4 s base may give
// anything from 4 s up to, but not including, 5 s.
void expectNear(Duration wait, Duration base) {
    EXPECT_GE(wait, base);
    EXPECT_LT(wait, base + Duration::seconds(1));
}

TEST(RetryPolicy, PresetsAndRetryableStatuses) {
    // The values are the number of retries after the first run, the base delay, the bound used
    // with Retry-After, and whether transport errors are retried.
    EXPECT_EQ(RetryPolicy::standard, (RetryPolicy{3, Duration::seconds(2), Duration::seconds(120), true}));
    EXPECT_EQ(RetryPolicy::immediate, (RetryPolicy{3, Duration::milliseconds(1), Duration::milliseconds(5), true}));
    // Retryable means 429 or 500 to 599; the two lists probe both sides of these edges.
    for (int code : {429, 500, 503, 599}) EXPECT_TRUE(RetryPolicy::isRetryable(code)) << code;
    for (int code : {200, 404, 428, 499, 600}) EXPECT_FALSE(RetryPolicy::isRetryable(code)) << code;
}

TEST(RetryPolicy, JitterCapIsHalfTheBaseInMilliseconds) {
    auto cap = [](Duration base) { return RetryPolicy{3, base, Duration::seconds(1), true}.jitterCapMilliseconds(); };
    // Fractions are dropped: half of 3 ms gives 1, and 4,999,999 ns still gives 2.
    EXPECT_EQ(cap(Duration::milliseconds(3)), 1);
    EXPECT_EQ(cap(Duration::milliseconds(4)), 2);
    EXPECT_EQ(cap(Duration::nanoseconds(4'999'999)), 2);
    EXPECT_EQ(cap(Duration::seconds(2)), 1000);
    // Half of the 1 ms base would round down to 0, so the cap is held at 1 or more.
    EXPECT_EQ(RetryPolicy::immediate.jitterCapMilliseconds(), 1);
    // The longest duration has more milliseconds than an int64 can hold; the count stops at
    // INT64_MAX before it is halved.
    EXPECT_EQ(cap(Duration::max()), INT64_MAX / 2);
}

TEST(RetryPolicy, DelayDoublesUpToTenTimesAndBoundsRetryAfter) {
    const auto& p = RetryPolicy::standard;
    const Duration j = Duration::milliseconds(250);
    struct Case {
        int attempt;
        std::optional<Duration> retryAfter;
        Duration expected;
    };
    // The backoff is 2 s doubled per attempt, with the attempt held between 0 and 10, so 15 gives
    // 2 * 1024 = 2048 s. A Retry-After longer than the backoff replaces it, without jitter.
    // Whenever a Retry-After is present the result is cut to 120 s, even if the backoff is what
    // exceeds it, as for attempt 10.
    const Case cases[] = {
        {0, std::nullopt, Duration::seconds(2) + j},
        {2, std::nullopt, Duration::seconds(8) + j},
        {-1, std::nullopt, Duration::seconds(2) + j},
        {15, std::nullopt, Duration::seconds(2048) + j},  // past maxDelay: no Retry-After, no bound
        {0, Duration::seconds(30), Duration::seconds(30)},
        {0, Duration::seconds(600), Duration::seconds(120)},
        {2, Duration::seconds(1), Duration::seconds(8) + j},
        {0, Duration::zero(), Duration::seconds(2) + j},
        {10, Duration::seconds(1), Duration::seconds(120)},
        {0, Duration::seconds(INT64_MAX), Duration::seconds(120)},
    };
    for (const auto& c : cases) EXPECT_EQ(p.delay(c.attempt, c.retryAfter, j), c.expected) << c.attempt;

    // Without a third argument the policy draws its own jitter, so the range is sampled
    // repeatedly. Attempt 1 starts from 4 s, and the jitter is in whole milliseconds.
    for (int i = 0; i < 50; ++i) {
        Duration d = p.delay(1, std::nullopt);
        expectNear(d, Duration::seconds(4));
        EXPECT_EQ(d.subsecondNanoseconds() % 1'000'000, 0);
    }
    // Exact despite the jitter: the draw stays below the cap of 1 ms, which leaves only 0.
    EXPECT_EQ(RetryPolicy::immediate.delay(0, std::nullopt), Duration::milliseconds(1));
}

TEST(RetryPolicy, RetriesRetryableStatusesAndReturnsTheLastResponse) {
    test::LogCapture log;
    // Three retries make four runs. The last 503 is returned as a response, not thrown, and no
    // wait or log line follows it.
    Script script{{status(503), status(503), status(503), status(503)}};
    auto response = RetryPolicy::standard.send(script.sleeper(), {}, script.operation());
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(script.runs, 4u);
    ASSERT_EQ(script.waits.size(), 3u);
    expectNear(script.waits[0], Duration::seconds(2));
    expectNear(script.waits[1], Duration::seconds(4));
    expectNear(script.waits[2], Duration::seconds(8));
    EXPECT_EQ(log.lines("http"), std::vector<std::string>(3, "retrying after status 503, request id -"));
    auto records = log.sink().records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].level, LogLevel::debug);
    // The record keeps the unfilled format apart from the rendered line, so the public markers can
    // be checked here.
    EXPECT_EQ(records[0].format, "retrying after status %{public}ld, request id %{public}s");
}

TEST(RetryPolicy, OtherStatusesReturnAtOnceWhateverTheirRetryAfter) {
    for (int code : {200, 204, 404}) {
        // A Retry-After of 1 s must not cause a wait when the status itself is not retryable.
        Script script{{status(code, {{"Retry-After", "1"}})}};
        EXPECT_EQ(RetryPolicy::standard.send(script.sleeper(), {}, script.operation()).status, code);
        EXPECT_EQ(script.runs, 1u);
        EXPECT_TRUE(script.waits.empty());
    }
}

TEST(RetryPolicy, NoRetriesRunsOnceAndLogsNothing) {
    test::LogCapture log;
    Script script{{status(503)}};
    // A retry count of 0 still allows the first run.
    RetryPolicy once{0, Duration::seconds(2), Duration::seconds(120), true};
    EXPECT_EQ(once.send(script.sleeper(), {}, script.operation()).status, 503);
    EXPECT_EQ(script.runs, 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(RetryPolicy, RetryAfterAndRequestIDShapeTheWaitAndTheLine) {
    test::LogCapture log;
    Script script{{status(429, {{"Retry-After", "30"}, {"x-request-id", "req-7"}}), status(429, {{"Retry-After", "0"}}),
                   status(200)}};
    EXPECT_EQ(RetryPolicy::standard.send(script.sleeper(), {}, script.operation()).status, 200);
    ASSERT_EQ(script.waits.size(), 2u);
    // Exactly 30 s, because a Retry-After above the 2 s backoff is used without jitter. The second
    // header asks for 0, so that wait falls back to the backoff for attempt 1, 4 s plus jitter.
    EXPECT_EQ(script.waits[0], Duration::seconds(30));
    expectNear(script.waits[1], Duration::seconds(4));
    EXPECT_EQ(log.lines("http"), (std::vector<std::string>{"retrying after status 429, request id req-7",
                                                           "retrying after status 429, request id -"}));
}

TEST(RetryPolicy, HugeRetryAfterWaitsTheBoundWithoutOverflow) {
    // The header holds INT64_MAX seconds, which would overflow if converted to a smaller unit
    // before being bounded.
    Script script{{status(503, {{"Retry-After", "9223372036854775807"}}), status(200)}};
    EXPECT_EQ(RetryPolicy::standard.send(script.sleeper(), {}, script.operation()).status, 200);
    EXPECT_EQ(script.waits, std::vector<Duration>{Duration::seconds(120)});
}

TEST(RetryPolicy, StatusAndTransportRetriesShareOneCounter) {
    test::LogCapture log;
    TransportError timeout(Kind::timeout, "operation timed out");
    Script script{{status(503), timeout, status(503), status(503)}};
    EXPECT_EQ(RetryPolicy::standard.send(script.sleeper(), {}, script.operation()).status, 503);
    EXPECT_EQ(script.runs, 4u);
    ASSERT_EQ(script.waits.size(), 3u);
    // This wait follows the timeout. With a counter of its own for transport errors it would start
    // again at 2 s.
    expectNear(script.waits[1], Duration::seconds(4));
    expectNear(script.waits[2], Duration::seconds(8));
    EXPECT_EQ(log.lines("http"), (std::vector<std::string>{"retrying after status 503, request id -",
                                                           "transport error, retrying: operation timed out",
                                                           "retrying after status 503, request id -"}));
}

TEST(RetryPolicy, TransportErrorsRetriedOnlyWhenRetryableAndAllowed) {
    TransportError timeout(Kind::timeout, "operation timed out");
    TransportError other(Kind::other, "network error (URLError 47)");
    struct Case {
        const char* label;
        RetryPolicy policy;
        std::vector<Step> steps;
        std::size_t runs;
        // The error expected to escape from send; empty means the case must end with a 200.
        std::optional<TransportError> thrown;
    };
    RetryPolicy noTransport{3, Duration::seconds(2), Duration::seconds(120), false};
    const Case cases[] = {
        {"other is final", RetryPolicy::standard, {other}, 1, other},
        {"timeout retried", RetryPolicy::standard, {timeout, status(200)}, 2, std::nullopt},
        {"timeout final without transport retries", noTransport, {timeout}, 1, timeout},
        {"retries used up", RetryPolicy::standard, {timeout, timeout, timeout, timeout}, 4, timeout},
    };
    for (const auto& c : cases) {
        Script script{c.steps};
        try {
            auto response = c.policy.send(script.sleeper(), {}, script.operation());
            EXPECT_FALSE(c.thrown) << c.label;
            EXPECT_EQ(response.status, 200) << c.label;
        } catch (const TransportError& error) {
            // An error thrown where none was expected is compared with an empty optional and so
            // fails the case.
            EXPECT_EQ(std::optional(error), c.thrown) << c.label;
        }
        EXPECT_EQ(script.runs, c.runs) << c.label;
    }
}

TEST(RetryPolicy, OtherFailuresPassUnchangedAtOnce) {
    int runs = 0;
    auto fileFailure = [&runs]() -> HTTPResponse {
        ++runs;
        throw FileSystemError("open", ENOENT);
    };
    EXPECT_THROW(RetryPolicy::standard.send(Sleeper::none(), {}, fileFailure), FileSystemError);
    auto cancelled = [&runs]() -> HTTPResponse {
        ++runs;
        throw Cancelled();
    };
    EXPECT_THROW(RetryPolicy::standard.send(Sleeper::none(), {}, cancelled), Cancelled);
    // Two in total means one run for each operation: neither a file failure nor a cancellation is
    // retried.
    EXPECT_EQ(runs, 2);
}

TEST(Sleeper, NoneReturnsAtOnceAndTaskWaitsOrEndsOnStop) {
    // With real waits the two retries would take at least 2 + 4 = 6 s, well over the limit of one
    // second below.
    Script script{{status(500), status(500), status(200)}};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RetryPolicy::standard.send(Sleeper::none(), {}, script.operation()).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    start = std::chrono::steady_clock::now();
    Sleeper::task().sleep(Duration::milliseconds(30), {});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    std::stop_source stop;
    // Stops the wait from another thread. Being declared after the stop source, the thread is
    // joined before the source it refers to is destroyed.
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    start = std::chrono::steady_clock::now();
    // The length also checks the deadline arithmetic, since adding INT64_MAX seconds to the
    // current time would overflow.
    EXPECT_THROW(Sleeper::task().sleep(Duration::seconds(INT64_MAX), stop.get_token()), Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Sleeper, CancelledWaitEndsTheRetryLoop) {
    std::stop_source stop;
    stop.request_stop();
    Script script{{status(503), status(200)}};
    // The stop was requested beforehand, yet the first run still takes place; the wait after its
    // 503 throws, so the 200 is never reached.
    EXPECT_THROW(RetryPolicy::standard.send(Sleeper::task(), stop.get_token(), script.operation()), Cancelled);
    EXPECT_EQ(script.runs, 1u);
}

}  // namespace
}  // namespace ruvel
