/*
 * Checks how closures and coroutines posted to a GuiExecutor come to run on the GUI thread. Posts
 * come from worker threads or from the test itself, and the closures run while the test waits in
 * runUntil, which returns whether its condition came true in time. A condition that stays false
 * just lets a fixed time pass, so that work which ought to stay silent has a chance to show
 * itself. The executor is tied to a QObject context, and the tests end the context or the executor
 * with work still queued.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Base/DelayedWork.h"
#include "Base/Task.h"
#include "Base/Workers.h"
#include "Shell/GuiExecutor.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::onGuiThread;
using test::runUntil;

// What the model is to its executor: the context that owns it.
struct Owner {
    // Declared before the executor that refers to it, so it is built first and destroyed last.
    QObject context;
    GuiExecutor executor{context};
};

TEST(GuiExecutor, ResultsFromManyThreadsArriveOnTheGuiThreadInOrderPerThread) {
    Owner owner;
    constexpr int threads = 4;
    constexpr int perThread = 1000;
    std::vector<std::vector<int>> seen(threads);  // touched on the GUI thread only
    int foreign = 0;
    {
        // The threads join at the end of this block, so all 4 x 1000 posts are made before the
        // wait below begins.
        std::vector<std::jthread> posters;
        for (int poster = 0; poster < threads; ++poster) {
            posters.emplace_back([&, poster] {
                for (int i = 0; i < perThread; ++i) {
                    owner.executor.post([&, poster, i] {
                        if (!onGuiThread()) ++foreign;
                        seen[poster].push_back(i);
                    });
                }
            });
        }
    }
    ASSERT_TRUE(runUntil([&] {
        for (const auto& values : seen) {
            if (values.size() < perThread) return false;
        }
        return true;
    }));
    EXPECT_EQ(foreign, 0);
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), std::size_t(perThread));
        // Order is checked within one poster's numbers; how the four threads interleave is left
        // open.
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(values[i], i);
    }
}

TEST(GuiExecutor, WorkWhoseContextDiedIsDroppedNotRun) {
    // Both closures hold a copy of the token, so the weak pointer tells when the last of them has
    // been destroyed, not merely skipped.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool ran = false;
    {
        Owner owner;
        std::jthread poster([&] {
            owner.executor.post([&ran, token] { ran = true; });
            owner.executor.postAfter(0ns, [&ran, token] { ran = true; });
        });
        // Joining first makes sure both posts happened while the executor lived. With the test's
        // own reference dropped next, an unexpired watch means that queued work still holds the
        // token.
        poster.join();
        token.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(ran);
}

TEST(GuiExecutor, AQueuedCallAfterTheExecutorIsGoneDoesNothing) {
    QObject context;
    bool ran = false;
    {
        GuiExecutor executor(context);
        executor.post([&ran] { ran = true; });
    }
    runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(ran);
}

TEST(GuiExecutor, WorkPostedByWorkRunsOnALaterTurn) {
    Owner owner;
    std::vector<int> order;
    owner.executor.post([&] {
        order.push_back(1);
        // Takes its place behind the closure already queued below, hence 1, 2, 3. Run on the spot
        // it would give 1, 3, 2.
        owner.executor.post([&] { order.push_back(3); });
    });
    owner.executor.post([&] { order.push_back(2); });
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GuiExecutor, DelayedWorkFiresOnceAfterItsDelayAndFarDelaysNever) {
    Owner owner;
    int fired = 0;
    int far = 0;
    std::optional<std::chrono::nanoseconds> at;
    const auto start = bootTime();
    // 2^62 ns is about 146 years. The maximum on the next line would overflow a signed 64-bit
    // count if any positive time were added to it.
    owner.executor.postAfter(std::chrono::nanoseconds(std::int64_t{1} << 62), [&] { ++far; });
    owner.executor.postAfter(std::chrono::nanoseconds::max(), [&] { ++far; });
    owner.executor.postAfter(2s, [&] {
        ++fired;
        at = bootTime() - start;
        EXPECT_TRUE(onGuiThread());
    });
    ASSERT_TRUE(runUntil([&] { return fired > 0; }, 10s));
    runUntil([] { return false; }, 200ms);  // room for a second, wrong firing
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(far, 0);
    EXPECT_GE(*at, 2s);
    EXPECT_LT(*at, 4s);
}

// True needs both halves: the lambda ran off the GUI thread, and the code after the co_await is
// back on it.
Task<bool> callThenCheck(Workers* workers) {
    const bool workerOffGui = co_await workers->call([] { return !onGuiThread(); });
    co_return workerOffGui&& onGuiThread();
}

// The coroutine keeps the bare pointer across its suspension, so the optional must outlive the
// task.
Task<void> deliver(TaskHandle<bool> handle, std::optional<bool>* result) { *result = co_await handle; }

TEST(GuiExecutor, ATaskResumesOnTheGuiThreadAfterABlockingCall) {
    Owner owner;
    Workers workers;
    std::optional<bool> result;
    auto task = spawn(owner.executor, callThenCheck(&workers));
    auto delivery = spawn(owner.executor, deliver(task, &result));
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

}  // namespace
}  // namespace ruvel
