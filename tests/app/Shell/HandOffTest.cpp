/*
 * Follows calls that run on a worker and hand their result back to a coroutine, in the whole
 * AppModel and in Workers alone. The fake coordinator holds a named call until the test releases
 * it or its owner goes, so a test can act at the moment a call is blocked. Waiting for the
 * coordinator's waiting count comes before each such act, since until then the call may not have
 * started. The shared call log then tells which calls were made or abandoned.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Base/Workers.h"
#include "Config/SettingsStore.h"
#include "Shell/AppModel.h"
#include "Support/FakeSeams.h"
#include "Support/ManualExecutor.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::FakeSeams;
using test::onGuiThread;
using test::runUntil;

// A logged-in user: the start-up reads the account's name after the status.
class HandOff : public testing::Test {
protected:
    test::TempDir temp;
    FakeSeams seams;

    // Writes the settings file before returning, so it is there when the model is constructed from
    // this environment. Transcription is switched off in it.
    Environment environment() const {
        Environment env{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}};
        Settings settings;
        settings.transcription.enabled = false;
        SettingsStore::write(settings, temp / "app" / "settings.json", temp / "home");
        return env;
    }

    // Goes through the coordinator pointer, so the tests call it after seams.make.
    void loggedIn() const {
        const Timestamp later(4'000'000'000, 0);
        seams.coordinator->snapshotAnswer.session = {SessionState::Valid{later, later, Timestamp(1, 0)}};
    }
};

TEST_F(HandOff, ACallAwaitedOnAWorkerResumesOnTheGuiThread) {
    AppModel model(environment(), seams.make(nullptr));
    loggedIn();
    seams.coordinator->hold("nickname");
    // Stays empty if no notification comes, which the last check tells apart from one on the wrong
    // thread.
    std::optional<bool> appliedOnGui;
    Observation watching =
        model.nickname.subscribe([&](const std::optional<std::string>&) { appliedOnGui = onGuiThread(); });
    ASSERT_TRUE(runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("nickname", std::optional<std::string>("Ann")));
    ASSERT_TRUE(runUntil([&] { return model.startup().isDone(); }));
    EXPECT_EQ(model.nickname.get(), "Ann");
    EXPECT_EQ(appliedOnGui, true);
}

TEST_F(HandOff, ATaskWhoseCallReturnsAfterTheModelWentIsDroppedNotResumed) {
    auto model = std::make_unique<AppModel>(environment(), seams.make(nullptr));
    loggedIn();
    // The status read takes no stop: the model's destruction waits for it.
    seams.coordinator->hold("snapshot");
    ASSERT_TRUE(runUntil([&] { return seams.coordinator->waiting() == 1; }));
    test::FakeCoordinator* coordinator = seams.coordinator;
    // The release needs a thread of its own: the reset below blocks this one until the held status
    // read returns.
    std::thread late([coordinator] {
        std::this_thread::sleep_for(100ms);
        coordinator->release("snapshot", Snapshot());
    });
    model.reset();
    late.join();
    // Resuming the start-up now would write into the freed model.
    runUntil([] { return false; }, 100ms);
    // The start-up reads the name after the status, so a count of 0 shows it went no further.
    EXPECT_EQ(seams.log->count("nickname"), 0u);
}

TEST_F(HandOff, DestroyingTheModelStopsAndJoinsEveryCallInFlight) {
    test::ManualExecutor executor;
    auto model = std::make_unique<AppModel>(environment(), seams.make(&executor));
    loggedIn();
    seams.coordinator->hold("nickname");
    seams.coordinator->hold("liveBalance");
    executor.runPending();
    auto balance = spawn(executor, model->refreshBalance());
    // Both held calls, the start-up's nickname and the balance, must be blocked before the model
    // goes, or the two abandoned entries could not be counted on.
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 2; }));
    model.reset();
    EXPECT_EQ(seams.log->count("abandoned"), 2u);
    // The balance task ends through its executor, so it is done after this run although its model
    // is gone.
    executor.runPending();
    EXPECT_TRUE(balance.isDone());
}

// Passes the worker's stop token on to sync, which lets the end of Workers break off a blocked
// sync.
Task<JobReport> syncInBackground(Workers* workers, Coordinator* coordinator) {
    co_return co_await workers->call(
        [coordinator](std::stop_token stop) { return coordinator->sync(false, JobOrigin::background, stop); });
}

Task<void> cancelAndWait(Workers* workers, Coordinator* coordinator) {
    co_await workers->call([coordinator] { coordinator->cancelAndWait(); });
}

TEST(HandOffWorkers, ASyncBlockedForGoodDelaysNoLaterCall) {
    test::ManualExecutor executor;
    auto log = std::make_shared<test::CallLog>();
    test::FakeCoordinator coordinator(log, Config());
    coordinator.hold("sync");
    {
        Workers workers;
        auto sync = spawn(executor, syncInBackground(&workers, &coordinator));
        ASSERT_TRUE(executor.runUntil([&] { return coordinator.waiting() == 1; }));
        auto cancel = spawn(executor, cancelAndWait(&workers, &coordinator));
        // The sync still holds its worker here, so the second call must have run beside it and not
        // behind it.
        EXPECT_TRUE(executor.runUntil([&] { return cancel.isDone(); }));
        EXPECT_FALSE(sync.isDone());
    }
    // Workers was destroyed at the brace above, which ended the held sync.
    EXPECT_EQ(log->only({"abandoned"}), std::vector<std::string>{"abandoned(sync)"});
}

}  // namespace
}  // namespace ruvel
