/*
 * Drives coroutines that wait on a Completion by hand: a task is spawned on a ManualExecutor, and
 * runPending() lets it move. Results are written through pointers into the test's locals, so the
 * checks between the steps show when the task resumed. The delivery may come from another thread,
 * after a cancel or before the wait.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "Base/Completion.h"
#include "Support/ManualExecutor.h"

namespace ruvel {
namespace {

using test::ManualExecutor;

Task<void> await(Completion<std::string> completion, std::optional<std::string>* value, bool* cancelled) {
    try {
        *value = co_await completion;
    } catch (const Cancelled&) {
        *cancelled = true;
    }
}

TEST(Completion, TheFirstDeliveryFromAnyThreadResumesTheTaskOnItsExecutor) {
    ManualExecutor executor;
    Completion<std::string> completion;
    std::optional<std::string> value;
    bool cancelled = false;
    auto task = spawn(executor, await(completion, &value, &cancelled));
    executor.runPending();
    auto deliver = completion.callback();
    // The temporary jthread is joined at once, so both deliveries are over before the check; the
    // second must not replace "picked".
    std::jthread([deliver] {
        deliver("picked");
        deliver("picked again");
    }).join();
    EXPECT_FALSE(value);  // nothing runs outside the executor
    executor.runPending();
    EXPECT_EQ(value, "picked");
}

TEST(Completion, AStoppedWaiterGivesUpAndALateDeliveryIsHarmless) {
    ManualExecutor executor;
    Completion<std::string> completion;
    std::optional<std::string> value;
    bool cancelled = false;
    auto task = spawn(executor, await(completion, &value, &cancelled));
    // Brings the task to its co_await, so that cancel() meets a task that is waiting.
    executor.runPending();
    task.cancel();
    executor.runPending();
    EXPECT_TRUE(cancelled);
    completion.callback()("late");
    executor.runPending();
    EXPECT_FALSE(value);
}

Task<void> awaitVoid(Completion<void> completion, bool* done) {
    co_await completion;
    *done = true;
}

TEST(Completion, ACompletionWithoutValueOnlySaysItHappened) {
    ManualExecutor executor;
    Completion<void> completion;
    bool done = false;
    completion.callback()();  // before anyone waits
    auto task = spawn(executor, awaitVoid(completion, &done));
    executor.runPending();
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace ruvel
