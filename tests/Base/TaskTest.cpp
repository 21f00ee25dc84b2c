/*
 * Pins down the life of a Task: when a spawned coroutine starts, how its value or exception
 * reaches waiters, and how it ends by a stop, by the loss of its owner or by the end of its
 * executor. Small coroutines write what they live through into a log or an optional, and the test
 * compares that after each step. Time is the ManualExecutor's own: runPending() runs what is
 * ready, advance() also moves the clock, so no test really sleeps. A cancelled task is resumed
 * with Cancelled and can react, whereas a task whose owner is gone is destroyed without running
 * another line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Task.h"
#include "Support/ManualExecutor.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::ManualExecutor;

// Tells whether a coroutine frame still exists: the frame keeps a copy of the token.
struct FrameProbe {
    // Must be declared before watch, which is initialised from it. A test passes the token to a
    // coroutine and then resets this member; otherwise the probe itself would keep the token alive
    // and frameAlive() would stay true.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool frameAlive() const { return !watch.expired(); }
};

Task<int> constant(int value) { co_return value; }

// Sleeps before it throws, so that a waiter can join while the failure is still to come.
Task<int> failing(std::string text) {
    co_await sleep(1s);
    throw std::runtime_error(text);
}

// Each child ends without suspending, so a long loop shows that awaiting does not pile up call
// frames: 100,000 nested resumptions could exhaust the stack.
Task<int> sum(int count) {
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const int one = co_await constant(1);
        total += one;
    }
    co_return total;
}

// Handlers are tried in order, so Cancelled comes first to get its own label. If the coroutine is
// destroyed while it waits, none of the outputs is written, which the tests use to tell
// destruction from an exception.
Task<void> store(TaskHandle<int> handle, std::optional<int>* value, std::string* error) {
    try {
        *value = co_await handle;
    } catch (const Cancelled&) {
        *error = "cancelled";
    } catch (const std::exception& e) {
        *error = e.what();
    }
}

// The token is never read. Its copy in the frame is released when the frame is destroyed, and a
// FrameProbe watches for that.
Task<void> sleeper(std::chrono::nanoseconds delay, [[maybe_unused]] std::shared_ptr<int> token,
                   std::vector<std::string>* log) {
    log->push_back("before");
    try {
        co_await sleep(delay);
        log->push_back("after");
    } catch (const Cancelled&) {
        log->push_back("cancelled");
    }
}

TEST(Task, ASpawnedTaskStartsOnALaterTurnAndGivesItsValueToEveryWaiter) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto handle = spawn(executor, sleeper(0ns, nullptr, &log));
    EXPECT_TRUE(log.empty());  // spawning runs nothing
    executor.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
    // Even a sleep of zero suspends: runPending() above got no further than "before", and it takes
    // an advance, though by nothing, to end it.
    executor.advance(0ns);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    EXPECT_TRUE(handle.isDone());

    auto answer = spawn(executor, sum(100'000));  // awaits a child that finishes at once, 100,000 times
    std::optional<int> first, second;
    std::string firstError, secondError;
    auto a = spawn(executor, store(answer, &first, &firstError));
    executor.runPending();
    auto b = spawn(executor, store(answer, &second, &secondError));  // joins after the end
    executor.runPending();
    EXPECT_EQ(first, 100'000);
    EXPECT_EQ(second, 100'000);
}

TEST(Task, AnExceptionReachesTheAwaitingTaskAndEveryWaiter) {
    ManualExecutor executor;
    auto failed = spawn(executor, failing("no picture"));
    std::optional<int> value;
    std::string error, laterError;
    auto waiting = spawn(executor, store(failed, &value, &error));
    // Neither task has started yet. The advance first runs them, which sets the sleep at time 0,
    // and then reaches its end at 1s in the same call.
    executor.advance(1s);
    EXPECT_EQ(error, "no picture");
    EXPECT_FALSE(value);
    // The task has already failed here, so its exception must be kept and thrown again for a
    // waiter that joins late.
    auto later = spawn(executor, store(failed, &value, &laterError));
    executor.runPending();
    EXPECT_EQ(laterError, "no picture");
    EXPECT_TRUE(failed.isDone());
}

TEST(Task, SleepEndsAtItsDelayOnTheExecutorClock) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto handle = spawn(executor, sleeper(300ms, nullptr, &log));
    executor.runPending();
    // One millisecond short of the delay, nothing may happen; the next advance lands exactly on
    // 300ms, which already counts as reached.
    executor.advance(299ms);
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
    executor.advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(executor.now(), 300ms);
}

TEST(Task, StopEndsASleepAtOnceAndPreventsTheNextOne) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto handle = spawn(executor, sleeper(10s, nullptr, &log));
    executor.runPending();
    handle.cancel();
    executor.runPending();  // without moving the clock
    EXPECT_EQ(log, (std::vector<std::string>{"before", "cancelled"}));
    EXPECT_TRUE(handle.isDone());

    log.clear();
    auto stoppedFirst = spawn(executor, sleeper(10s, nullptr, &log));
    stoppedFirst.cancel();
    // Taken after the cancel but before the task first runs, so a timer set by that run would
    // show. Comparing with this count, not with zero, leaves out whatever the first half left
    // behind.
    const auto timers = executor.delayedCount();
    executor.runPending();
    // A stop before the start does not keep the body from running: "before" is logged, and only
    // the sleep throws.
    EXPECT_EQ(log, (std::vector<std::string>{"before", "cancelled"}));
    EXPECT_EQ(executor.delayedCount(), timers);  // no timer was set for it
}

// Reads one token twice, around a sleep that the test cuts short. Catching Cancelled lets the body
// go on, so the second reading is made inside a task already stopped.
Task<void> tokenReader(std::vector<bool>* seen) {
    std::stop_token stop = co_await stopToken();
    seen->push_back(stop.stop_requested());
    try {
        co_await sleep(1s);
    } catch (const Cancelled&) {
    }
    seen->push_back(stop.stop_requested());
}

TEST(Task, TheRunningTaskReadsItsOwnStopToken) {
    ManualExecutor executor;
    std::vector<bool> seen;
    auto handle = spawn(executor, tokenReader(&seen));
    executor.runPending();
    handle.cancel();
    executor.runPending();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST(Task, AWaiterWhoseStopIsRequestedGivesUpWithCancelled) {
    ManualExecutor executor;
    auto slow = spawn(executor, failing("late"));
    std::optional<int> value;
    std::string error;
    auto waiter = spawn(executor, store(slow, &value, &error));
    // Brings the slow task into its sleep and the waiter into its wait, so the cancel hits a wait
    // in progress.
    executor.runPending();
    waiter.cancel();
    executor.runPending();
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(slow.isDone());  // the awaited task goes on
    executor.advance(1s);
    EXPECT_TRUE(slow.isDone());
}

TEST(Task, ATaskWhoseOwnerIsGoneIsDestroyedAtItsNextResumptionInsteadOfResumed) {
    ManualExecutor executor;
    FrameProbe probe;
    std::vector<std::string> log;
    auto owner = std::make_shared<int>(0);
    // The task does not keep its owner alive: resetting the test's pointer below is enough to end
    // the ownership.
    auto handle = spawn(executor, owner, sleeper(1s, probe.token, &log));
    probe.token.reset();
    executor.runPending();
    owner.reset();
    EXPECT_TRUE(probe.frameAlive());  // nothing resumed it yet
    executor.advance(1s);
    EXPECT_FALSE(probe.frameAlive());
    // Neither "after" nor "cancelled" was logged, so the frame was destroyed without an exception
    // being thrown into it.
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
    EXPECT_TRUE(handle.isDone());

    log.clear();
    auto gone = std::make_shared<int>(0);
    auto never = spawn(executor, gone, sleeper(1s, nullptr, &log));
    gone.reset();
    executor.runPending();
    EXPECT_TRUE(log.empty());  // its owner went before it started
}

TEST(Task, ATaskLeftWaitingWhenItsExecutorGoesIsDestroyed) {
    FrameProbe probe;
    std::vector<std::string> log;
    {
        // At the closing brace the handle goes first and the executor after it, with the sleep of
        // an hour still pending.
        ManualExecutor executor;
        auto handle = spawn(executor, sleeper(1h, probe.token, &log));
        probe.token.reset();
        executor.runPending();
        EXPECT_TRUE(probe.frameAlive());
    }
    EXPECT_FALSE(probe.frameAlive());
    EXPECT_EQ(log, (std::vector<std::string>{"before"}));
}

TEST(Task, WaitingForATaskDestroyedUnfinishedDestroysTheWaiterToo) {
    ManualExecutor executor;
    FrameProbe probe;
    std::vector<std::string> log;
    auto owner = std::make_shared<int>(0);
    auto owned = spawn(executor, owner, failing("never"));
    std::optional<int> value;
    std::string error;
    // This task has no owner of its own. It ends only because the task it waits for can never give
    // it a result.
    auto waiting = spawn(executor, store(owned, &value, &error));
    executor.runPending();
    owner.reset();
    executor.advance(1s);
    EXPECT_TRUE(owned.isDone());
    EXPECT_TRUE(waiting.isDone());
    EXPECT_FALSE(value);
    EXPECT_TRUE(error.empty());  // neither resumed nor told

    auto late = spawn(executor, store(owned, &value, &error));  // joins after the end
    executor.runPending();
    EXPECT_TRUE(late.isDone());
    EXPECT_TRUE(error.empty());
}

TEST(Task, DelayedWorkRunsInDeadlineOrderAndEqualDeadlinesInPostingOrder) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto a = spawn(executor, sleeper(2s, nullptr, &log));
    // Lets the sleeper set its 2s timer before "two" is posted for the same deadline; that is why
    // "after" precedes "two" in the log.
    executor.runPending();
    executor.postAfter(1s, [&] { log.push_back("one"); });
    executor.postAfter(2s, [&] { log.push_back("two"); });
    // 2^62 nanoseconds are about 146 years, so this one outlasts the advance of 24 hours and is
    // the single entry still counted at the end.
    executor.postAfter(std::chrono::nanoseconds(std::int64_t{1} << 62), [&] { log.push_back("never"); });
    executor.advance(24h);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "one", "after", "two"}));
    EXPECT_EQ(executor.delayedCount(), 1u);
}

}  // namespace
}  // namespace ruvel
