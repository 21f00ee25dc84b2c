/*
 * Runs a ThreadExecutor on its real thread and the real clock, so the tests can't step it as they
 * would a ManualExecutor. Work posted to it signals a promise, and the test thread blocks on the
 * future for at most ten seconds, so a hang becomes a failure. Timing checks set lower bounds
 * only, since a busy machine may run work late but never may it run early.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/ThreadExecutor.h"
#include "Base/Workers.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

TEST(ThreadExecutor, WorkFromManyThreadsRunsOnItsThreadInOrderPerPoster) {
    ThreadExecutor executor("Ruvel.test");
    constexpr int perPoster = 1000;
    std::vector<std::vector<int>> seen(4);  // touched on the executor's thread only
    std::atomic<int> foreign{0};
    std::promise<void> done;
    std::atomic<int> left{4 * perPoster};
    std::vector<std::jthread> posters;
    for (int poster = 0; poster < 4; ++poster) {
        posters.emplace_back([&, poster] {
            for (int i = 0; i < perPoster; ++i) {
                executor.post([&, poster, i] {
                    if (!executor.isCurrent()) ++foreign;
                    seen[poster].push_back(i);
                    // Counts down from 4000; only the item that reaches 0 sets the promise, which
                    // may be set just once. As this follows the push_back, the test thread sees
                    // all the values once its wait returns.
                    if (--left == 0) done.set_value();
                });
            }
        });
    }
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(foreign.load(), 0);
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), std::size_t(perPoster));
        for (int i = 0; i < perPoster; ++i) ASSERT_EQ(values[i], i);
    }
    EXPECT_FALSE(executor.isCurrent());
}

TEST(ThreadExecutor, DelayedWorkRunsOnceItsDelayPassedInDeadlineOrder) {
    ThreadExecutor executor("Ruvel.test");
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::chrono::nanoseconds> at;
    std::promise<void> done;
    const auto start = bootTime();
    auto record = [&](int which) {
        return [&, which] {
            std::lock_guard lock(mutex);
            order.push_back(which);
            at.push_back(bootTime() - start);
            // Just three of the five delays can pass during the test: 0, 1 and 3.
            if (order.size() == 3) done.set_value();
        };
    };
    executor.postAfter(std::chrono::nanoseconds(std::int64_t{1} << 62), record(99));
    // Adding this delay to the current time would overflow a nanosecond count, and a wrapped
    // deadline would lie in the past and fire at once.
    executor.postAfter(std::chrono::nanoseconds::max(), record(98));
    executor.postAfter(300ms, record(3));
    executor.postAfter(100ms, record(1));
    // A negative delay is due immediately, so 0 runs first although it is posted last.
    executor.postAfter(-5s, record(0));
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(50ms);  // room for a wrong early firing of the far ones
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
    EXPECT_GE(at[1], 100ms);
    EXPECT_GE(at[2], 300ms);
}

TEST(ThreadExecutor, DestructionDropsTheWorkNotYetRun) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        ThreadExecutor executor("Ruvel.test");
        executor.postAfter(1h, [token] {});
        // Leaves the closure as the token's only holder, so the token expires when the queued work
        // is dropped.
        token.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

Task<int> sleepThenCall(Workers* workers, ThreadExecutor* executor, std::vector<bool>* onExecutor) {
    co_await sleep(20ms);
    onExecutor->push_back(executor->isCurrent());
    // The lambda yields 5 only when it runs off the executor's thread, so the final 5 proves where
    // the call ran. The checks around it show the coroutine itself on the executor after the sleep
    // and after the call.
    int value = co_await workers->call([executor] { return executor->isCurrent() ? -1 : 5; });
    onExecutor->push_back(executor->isCurrent());
    co_return value;
}

// Carries a task's result over to a thread that can only block on a future.
Task<void> deliver(TaskHandle<int> handle, std::promise<int>* result) {
    const int value = co_await handle;
    result->set_value(value);
}

TEST(ThreadExecutor, ATaskSleepsAndAwaitsABlockingCallOnIt) {
    ThreadExecutor executor("Ruvel.test");
    // Declared after the executor and so destroyed before it: the calls are over while the
    // executor still exists.
    Workers workers;
    std::vector<bool> onExecutor;
    std::promise<int> result;
    auto future = result.get_future();
    auto task = spawn(executor, sleepThenCall(&workers, &executor, &onExecutor));
    auto delivery = spawn(executor, deliver(task, &result));
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), 5);
    EXPECT_EQ(onExecutor, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace ruvel
