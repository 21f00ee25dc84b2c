/*
 * Checks work bound to a view and a key: it runs while the view is shown, starts again for a new
 * key, and has its result applied only while its run is current. A manual executor drives it, so a
 * test decides with `runPending`, `advance` or `runUntil` when queued steps and timers go on. In
 * the fixture a run notes its key in `started` and leaves a callback in `answers`; the test calls
 * that callback and drains the executor, and the result reaches `applied`. The last test covers
 * `react`, which reports changes of a published value for as long as its view lives.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Base/Completion.h"
#include "Base/FileSystemError.h"
#include "Base/Workers.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Views/KeyedTask.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

// Coroutines of the work, as functions: clang 14 miscompiles coroutine lambdas.
Task<int> timesTenOnAWorker(Workers* workers, std::shared_future<void> released, int key) {
    // The worker blocks until the test releases it. Ten times the key tells the runs apart: key 1
    // gives 10, key 2 gives 20.
    co_return co_await workers->call([released, key] {
        released.wait();
        return key * 10;
    });
}

Task<void> wait50ms() { co_await sleep(50ms); }

Task<void> failToOpen() {
    throw FileSystemError("open", ENOENT);
    // Not reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of the awaited task.
    co_return;
}

// A view whose keyed work hands each run's result back through a completion
// the test settles, so that a result can be back, its resumption queued on
// the executor, while the run is stopped.
class KeyedTaskTest : public testing::Test {
protected:
    KeyedTaskTest() { view.resize(50, 50); }

    KeyedTask<std::string, std::string>* make(std::string key) {
        return new KeyedTask<std::string, std::string>(
            view, executor, std::move(key),
            [this](std::string id) -> Task<std::string> {
                started.push_back(id);
                Completion<std::string> completion;
                // The callback has to be taken before the completion is moved away below. A later
                // run with the same key replaces the entry.
                answers[id] = completion.callback();
                return awaitAnswer(std::move(completion));
            },
            [this](std::string result) { applied.push_back(result); });
    }

    // Takes the completion by value, so that it lives in the coroutine's frame for as long as the
    // wait lasts, after the lambda that made it has returned.
    static Task<std::string> awaitAnswer(Completion<std::string> completion) { co_return co_await completion; }

    test::ManualExecutor executor;
    QWidget view;
    std::vector<std::string> started;
    std::vector<std::string> applied;
    std::map<std::string, Completion<std::string>::Callback> answers;
};

TEST_F(KeyedTaskTest, RunsWhileTheViewIsShownAndAgainForEachNewKey) {
    auto* task = make("a");
    executor.runPending();
    EXPECT_EQ(started, std::vector<std::string>{}) << "not before the view is shown";
    view.show();
    executor.runPending();
    EXPECT_EQ(started, std::vector<std::string>{"a"});
    // The run for "a" is still waiting for its answer here, so a restart would show as a second
    // "a" in `started`.
    task->setKey("a");
    executor.runPending();
    EXPECT_EQ(started, std::vector<std::string>{"a"}) << "the same key goes on";
    task->setKey("b");
    executor.runPending();
    answers["b"]("B");
    executor.runPending();
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(applied, std::vector<std::string>{"B"});
    view.hide();
    task->setKey("c");
    executor.runPending();
    EXPECT_EQ(started.size(), 2u) << "a key set while hidden waits for the view";
    view.show();
    executor.runPending();
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c"}));
}

// The result of a run is dropped once the run is no longer current, also
// when it had come back before the stop and only its resumption was waiting.
TEST_F(KeyedTaskTest, AStaleResultIsDroppedNeverApplied) {
    struct Case {
        const char* name;
        bool backBeforeTheStop;
        bool byHiding;
    };
    const Case cases[] = {{"a key change while it runs", false, false},
                          {"a key change with its result back", true, false},
                          {"hiding while it runs", false, true},
                          {"hiding with its result back", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started.clear();
        applied.clear();
        view.show();
        auto* task = make("a");
        executor.runPending();
        ASSERT_EQ(started, std::vector<std::string>{"a"});
        // The result is handed over, but the executor has not run since, so the waiting run has
        // not yet gone on when it is stopped below.
        if (c.backBeforeTheStop) answers["a"]("A");
        if (c.byHiding) {
            view.hide();
        } else {
            task->setKey("b");
        }
        // Here the answer comes to a run that is already stopped, and it must change nothing.
        if (!c.backBeforeTheStop) answers["a"]("A");
        executor.runPending();
        // After a key change the run for "b" has started in the pass above. Its answer shows that
        // dropping "A" does not hold up the run that replaced it.
        if (!c.byHiding) {
            answers["b"]("B");
            executor.runPending();
        }
        EXPECT_EQ(applied, c.byHiding ? std::vector<std::string>{} : std::vector<std::string>{"B"});
        // The view is shared by the cases, and a task left on it could start again at the next
        // show and add to `started`.
        delete task;
    }
}

TEST_F(KeyedTaskTest, WorkOnAWorkerThreadComesBackToTheGuiThread) {
    Workers workers;
    std::promise<void> release;
    // Shared, because the workers of both runs wait for the one promise.
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> results;
    view.show();
    auto* task = new KeyedTask<int, int>(
        view, executor, 1, [&](int key) { return timesTenOnAWorker(&workers, released, key); },
        [&](int result) { results.push_back(result); });
    executor.runPending();
    // The first run cannot have finished, since its worker waits for the release. Its 10 therefore
    // belongs to an old key when it comes back.
    task->setKey(2);
    release.set_value();
    // A real thread delivers the result, so a single `runPending` could come too early.
    ASSERT_TRUE(executor.runUntil([&] { return !results.empty(); }));
    // One more pass gives a late 10 the chance to appear before the results are compared.
    executor.runPending();
    EXPECT_EQ(results, std::vector<int>{20});
}

TEST_F(KeyedTaskTest, AWaitOnTheClockEndsWithTheView) {
    int runs = 0;
    view.show();
    new KeyedTask<int>(
        view, executor, 0, [](int) { return wait50ms(); }, [&] { ++runs; });
    executor.runPending();
    executor.advance(40ms);
    view.hide();
    // The clock now stands at 60 ms, past the 50 ms of the wait, yet the hidden view's run must
    // not complete.
    executor.advance(20ms);
    EXPECT_EQ(runs, 0);
    view.show();
    executor.runPending();
    // Showing the view began a new wait, which a full 50 ms brings to its end.
    executor.advance(50ms);
    EXPECT_EQ(runs, 1);
}

TEST_F(KeyedTaskTest, AFailureIsLoggedAndNothingApplied) {
    test::LogCapture log;
    int runs = 0;
    view.show();
    new KeyedTask<int>(
        view, executor, 0, [](int) { return failToOpen(); }, [&] { ++runs; });
    executor.runPending();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(log.lines("app"),
              std::vector<std::string>{"a view's task failed: open failed: No such file or directory"});
}

TEST_F(KeyedTaskTest, AReactionRunsOnEachRealChangeAndOnRequestAtTheFirstShow) {
    Published<int> value{1};
    std::vector<int> changes, withFirst;
    react<int>(view, value, [&](const int& now) { changes.push_back(now); });
    react<int>(
        view, value, [&](const int& now) { withFirst.push_back(now); }, true);
    EXPECT_TRUE(withFirst.empty()) << "not before the view is shown";
    view.show();
    view.hide();
    view.show();
    value.set(2);
    // The value is 2 already, so this is no change and neither list gets a second 2.
    value.set(2);
    value.set(3);
    EXPECT_EQ(changes, (std::vector<int>{2, 3}));
    EXPECT_EQ(withFirst, (std::vector<int>{1, 2, 3}));
    {
        QWidget gone;
        // Writes to the same list as the first reaction. If it outlived its view, setting 4 would
        // append 4 twice.
        react<int>(gone, value, [&](const int& now) { changes.push_back(now); });
    }
    value.set(4);
    EXPECT_EQ(changes, (std::vector<int>{2, 3, 4})) << "nothing once the view is gone";
}

}  // namespace
}  // namespace ruvel
