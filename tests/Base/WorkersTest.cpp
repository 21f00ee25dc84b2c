/*
 * Follows blocking calls handed to a Workers pool by a coroutine: the call runs on a pool thread,
 * and its value or exception comes back to the coroutine on the executor. Here the ManualExecutor
 * is driven by the test thread, so resumption on that thread can be told from work on a pool
 * thread by thread id. Most tests go through callAndStore, which writes its outcome into a Seen,
 * and then run the executor until a flag there turns true. The rest cover how a stop, a lost owner
 * or the end of the pool reaches a call that is still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Base/Workers.h"
#include "Support/ManualExecutor.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::ManualExecutor;

// Filled from two threads: callThread by the call on the pool, the rest by the coroutine. A
// callThread still equal to a default id means that no call was made.
struct Seen {
    std::thread::id callThread;
    std::thread::id resumeThread;
    std::optional<int> value;
    std::string error;
    bool resumed = false;
};

Task<void> callAndStore(Workers* workers, std::function<int(std::stop_token)> call, Seen* seen,
                        [[maybe_unused]] std::shared_ptr<int> token) {
    try {
        // Captures the frame's parameters by reference, so it relies on the suspended frame
        // staying in place until the call has returned.
        seen->value = co_await workers->call([&](std::stop_token stop) {
            seen->callThread = std::this_thread::get_id();
            return call(stop);
        });
    } catch (const Cancelled&) {
        seen->error = "cancelled";
    } catch (const std::exception& e) {
        seen->error = e.what();
    }
    // Reached after a value and after either exception. The flag is set last, so a test that sees
    // it can read the other fields.
    seen->resumeThread = std::this_thread::get_id();
    seen->resumed = true;
}

TEST(Workers, ACallRunsOnAWorkerAndItsTaskResumesOnTheExecutor) {
    ManualExecutor executor;
    Workers workers;
    Seen seen;
    auto task = spawn(executor, callAndStore(
                                    &workers, [](std::stop_token) { return 7; }, &seen, nullptr));
    ASSERT_TRUE(executor.runUntil([&] { return seen.resumed; }));
    EXPECT_EQ(seen.value, 7);
    EXPECT_NE(seen.callThread, std::this_thread::get_id());
    EXPECT_EQ(seen.resumeThread, std::this_thread::get_id());
}

// The shared state a call holds, released once: named before the co_await, as
// g++ 12 destroys a lambda written inside one twice.
Task<void> callHolding(Workers* workers, std::shared_ptr<int> state, long* during) {
    auto call = [state] { return state.use_count(); };
    *during = co_await workers->call(std::move(call));
}

TEST(Workers, ACallsCapturesAreReleasedOnce) {
    ManualExecutor executor;
    Workers workers;
    auto state = std::make_shared<int>(0);
    long during = 0;
    auto task = spawn(executor, callHolding(&workers, state, &during));
    ASSERT_TRUE(executor.runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(during, 3);  // here, the task's parameter and the call's capture
    // Both copies must be gone once the task is done. A count of 2 would mean a leaked capture,
    // and a double release would upset the count too.
    EXPECT_EQ(state.use_count(), 1);
}

TEST(Workers, TheCallsExceptionIsThrownInTheTask) {
    ManualExecutor executor;
    Workers workers;
    Seen seen;
    auto task = spawn(executor, callAndStore(
                                    &workers, [](std::stop_token) -> int { throw std::runtime_error("lane refused"); },
                                    &seen, nullptr));
    ASSERT_TRUE(executor.runUntil([&] { return seen.resumed; }));
    EXPECT_EQ(seen.error, "lane refused");
}

TEST(Workers, AStoppedTaskMakesNoCall) {
    ManualExecutor executor;
    Workers workers;
    Seen seen;
    auto task = spawn(executor, callAndStore(
                                    &workers, [](std::stop_token) { return 1; }, &seen, nullptr));
    // The stop comes before the first run, so the coroutine does start, but its co_await throws
    // instead of handing over the call.
    task.cancel();
    executor.runPending();
    EXPECT_EQ(seen.error, "cancelled");
    EXPECT_EQ(seen.callThread, std::thread::id());
}

// Blocks until its stop token is requested, then gives up as the core's calls do.
int blockUntilStopped(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate is always false, so only a stop request ends this wait; spurious wake-ups go
    // back to waiting. If the stop came before the wait, it returns at once. The mutex is there
    // because the wait needs a lock, and guards no data.
    stopped.wait(lock, stop, [] { return false; });
    throw Cancelled();
}

TEST(Workers, TheTasksStopReachesTheRunningCall) {
    ManualExecutor executor;
    Workers workers;
    Seen seen;
    auto task = spawn(executor, callAndStore(&workers, blockUntilStopped, &seen, nullptr));
    // Hands the call over before the cancel; without this run the task would be stopped before
    // making any call.
    executor.runPending();
    task.cancel();
    ASSERT_TRUE(executor.runUntil([&] { return seen.resumed; }));
    EXPECT_EQ(seen.error, "cancelled");
}

TEST(Workers, ACallBlockedForGoodHoldsBackNoOtherCall) {
    ManualExecutor executor;
    Workers workers;
    Seen blocked, quick, later;
    auto first = spawn(executor, callAndStore(&workers, blockUntilStopped, &blocked, nullptr));
    executor.runPending();
    auto second = spawn(executor, callAndStore(
                                      &workers, [](std::stop_token) { return 2; }, &quick, nullptr));
    ASSERT_TRUE(executor.runUntil([&] { return quick.resumed; }));
    EXPECT_EQ(quick.value, 2);
    // Made after the second call has ended and while the first still blocks, so the pool must also
    // serve work that arrives later.
    auto third = spawn(executor, callAndStore(
                                     &workers, [](std::stop_token) { return 3; }, &later, nullptr));
    ASSERT_TRUE(executor.runUntil([&] { return later.resumed; }));
    EXPECT_EQ(later.value, 3);
    EXPECT_FALSE(blocked.resumed);
    // Shows that the first call was merely blocked: its stop still gets through and its task
    // resumes.
    first.cancel();
    ASSERT_TRUE(executor.runUntil([&] { return blocked.resumed; }));
}

TEST(Workers, ATaskWhoseOwnerWentDuringTheCallIsDestroyedNotResumed) {
    ManualExecutor executor;
    Workers workers;
    Seen seen;
    std::promise<void> release;
    // A std::function needs a copyable callable. A plain future can only be moved, so the lambda
    // captures a shared one.
    auto released = release.get_future().share();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> frame = token;
    auto owner = std::make_shared<int>(0);
    auto task = spawn(executor, owner,
                      callAndStore(
                          &workers,
                          [released](std::stop_token) {
                              released.wait();
                              return 1;
                          },
                          &seen, std::move(token)));
    executor.runPending();
    owner.reset();
    // The call can't return before this, so the owner is certainly gone by the time the result
    // arrives.
    release.set_value();
    // The token was moved into the frame, so its expiry marks the frame's destruction. Waiting for
    // resumed would never end, as the coroutine must not run again.
    ASSERT_TRUE(executor.runUntil([&] { return frame.expired(); }));
    EXPECT_FALSE(seen.resumed);
    EXPECT_NE(seen.callThread, std::thread::id());  // the call was made
}

TEST(Workers, DestroyingThePoolStopsAndJoinsTheRunningCalls) {
    ManualExecutor executor;
    Seen seen;
    // Set on a pool thread and polled on the test thread, hence atomic.
    std::atomic<bool> callStarted{false};
    {
        // The inner scope ends the pool while the executor lives on, so the resumption queued by
        // the stopped call can still be run afterwards.
        Workers workers;
        auto task = spawn(executor, callAndStore(
                                        &workers,
                                        [&](std::stop_token stop) {
                                            callStarted = true;
                                            return blockUntilStopped(stop);
                                        },
                                        &seen, nullptr));
        // Without this wait the pool could be destroyed before the call began, and the test would
        // not show a running call being stopped.
        ASSERT_TRUE(executor.runUntil([&] { return callStarted.load(); }));
    }
    executor.runPending();  // the call has returned: its result is queued
    EXPECT_EQ(seen.error, "cancelled");
}

}  // namespace
}  // namespace ruvel
