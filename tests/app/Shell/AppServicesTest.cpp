/*
 * Checks the services beneath the model: the scheduler, the permission for notifications, the
 * login item and the old agent. Each test builds them over fakes with make(), which directs
 * scheduled runs into the list runs. Time passes only when a test advances the manual executor,
 * and work that was queued waits for runPending(). The environment given to make() decides whether
 * the scheduler starts at construction. Results are read from the observable members, the call log
 * of the fakes and the captured log lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shell/AppServices.h"
#include "Support/FakeSeams.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::FakeSeams;
using Trigger = Scheduler::Trigger;

// The wall clock stands still even when a test advances the executor, so the time of the last run
// can be compared exactly.
const Timestamp fixedNow(1'700'000'000, 0);
// No application folder of its own: the scheduler runs.
const Environment scheduled{{"HOME", "/tmp/nobody"}};

// The settings count in minutes and the scheduler in seconds: 15 here becomes an interval of 900.
Config withInterval(const test::TempDir& temp, std::int64_t minutes) {
    Config config = Config::defaults(temp / "home", temp / "app");
    config.settings.intervalMinutes = minutes;
    return config;
}

// A plain function, not a lambda that is itself a coroutine: its parameters are copied into the
// coroutine's frame, while captures would end with the lambda object. The list behind the pointer
// must outlive the task.
Task<void> countRun(Trigger trigger, std::vector<Trigger>* runs) {
    runs->push_back(trigger);
    co_return;
}

class AppServicesTest : public testing::Test {
protected:
    test::LogCapture logs;
    test::ManualExecutor executor;
    FakeSeams seams;
    Workers workers;
    test::TempDir temp;
    // The triggers handed to onScheduledRun.
    std::vector<Trigger> runs;

    // The caller owns the result. As a local of the test it is destroyed before the fixture's
    // executor, workers and fakes.
    std::unique_ptr<AppServices> make(const std::optional<Config>& config, Environment environment) {
        auto services = std::make_unique<AppServices>(config, std::move(environment), seams.make(&executor).services,
                                                      executor, workers, WallClock::fixed(fixedNow));
        // Attached after construction, yet the run at launch is not missed, because it waits for
        // the executor.
        services->onScheduledRun = [this](Trigger trigger) { return countRun(trigger, &runs); };
        return services;
    }

    // Counts over the whole test, so lines from the construction of the services are included.
    std::size_t linesStartingWith(std::string_view start) const {
        std::size_t count = 0;
        for (const std::string& line : logs.lines("app")) count += line.starts_with(start) ? 1 : 0;
        return count;
    }

    // Drives the executor until the task has ended, also when the task waits for another thread. A
    // failure here does not stop the calling test.
    void run(Task<void> task) {
        auto handle = spawn(executor, std::move(task));
        ASSERT_TRUE(executor.runUntil([&] { return handle.isDone(); }));
    }
};

TEST_F(AppServicesTest, ThePermissionIsAskedForOnlyWhenNeverAskedAndNotKeptQuiet) {
    struct Home {
        const char* name;
        std::optional<std::string> value;
    };
    // The empty value is a case of its own: a RUVEL_HOME that is present but empty counts as set.
    const Home homes[] = {{"RUVEL_HOME absent", std::nullopt}, {"RUVEL_HOME empty", ""}, {"RUVEL_HOME set", "/tmp/x"}};
    // "1" alone turns the developer mode on; "true" has the same effect as no value.
    const std::optional<std::string> debugs[] = {std::nullopt, "1", "true"};
    for (const Home& home : homes) {
        for (const std::optional<std::string>& debug : debugs) {
            for (const NotificationPermission current :
                 {NotificationPermission::notDetermined, NotificationPermission::allowed}) {
                SCOPED_TRACE(std::string(home.name) + ", RUVEL_DEBUG " + debug.value_or("absent") + ", " +
                             (current == NotificationPermission::allowed ? "allowed" : "not determined"));
                seams = FakeSeams();
                Environment environment;
                if (home.value) environment["RUVEL_HOME"] = *home.value;
                if (debug) environment["RUVEL_DEBUG"] = *debug;
                auto services = make(std::nullopt, environment);
                seams.notifications->current = current;
                // Differs from both current permissions, so a denied that is kept can have come
                // only from the asking.
                seams.notifications->answer = NotificationPermission::denied;
                run(services->requestNotificationsIfUndetermined());

                // An empty RUVEL_HOME with RUVEL_DEBUG "true" is quiet: the permission is not even
                // read. With "1" it is read once, and the question follows only if it was never
                // decided.
                const bool quiet = home.value && debug != "1";
                const bool asks = !quiet && current == NotificationPermission::notDetermined;
                EXPECT_EQ(services->developerModeByEnvironment(), debug == "1");
                EXPECT_EQ(seams.log->count("permission"), quiet ? 0u : 1u);
                EXPECT_EQ(seams.log->count("requestAuthorization"), asks ? 1u : 0u);
                // Only what the asking gave is kept; a decided permission waits for the next refresh.
                EXPECT_EQ(services->notificationPermission.get(),
                          asks ? std::optional(NotificationPermission::denied) : std::nullopt);
            }
        }
    }
}

TEST_F(AppServicesTest, CreationReadsTheLoginItemAndActivatesTheCentre) {
    auto services = make(std::nullopt, {});
    EXPECT_EQ(seams.log->only({"loginItemStatus", "activate"}),
              (std::vector<std::string>{"loginItemStatus", "activate"}));
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::notRegistered);
    // The status is a stored copy: a change in the desktop shows only after
    // refreshLoginItemStatus().
    seams.loginItem->current = LoginItem::Status::enabled;
    services->refreshLoginItemStatus();
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::enabled);
}

TEST_F(AppServicesTest, WithoutSettingsThereIsNoOldAgentToAskAbout) {
    auto services = make(std::nullopt, {{"RUVEL_HOME", (temp / "app").string()}});
    EXPECT_FALSE(services->legacy().has_value());
    // With no settings there are no paths to derive an agent from, so the refresh must end without
    // running a command.
    run(services->refreshLegacyStatus());
    EXPECT_FALSE(services->legacyStatus.get().has_value());
    EXPECT_EQ(seams.log->count("run"), 0u);
}

TEST_F(AppServicesTest, TheOldAgentIsAskedOnAWorkerThread) {
    const Config config = Config::defaults(temp / "home", temp / "app");
    auto services = make(config, {});
    ASSERT_TRUE(services->legacy().has_value());
    EXPECT_EQ(services->legacy()->agent.service(), config.paths.legacyUnit());
    // The answer is read as lines of key=value: loaded comes from LoadState, and state is the text
    // of ActiveState.
    seams.runner->result = {0, "LoadState=loaded\nActiveState=active\nExecMainStatus=0\n", ""};
    run(services->refreshLegacyStatus());
    ASSERT_TRUE(services->legacyStatus.get().has_value());
    EXPECT_TRUE(services->legacyStatus.get()->loaded);
    EXPECT_EQ(services->legacyStatus.get()->state, "active");
}

TEST_F(AppServicesTest, TheOldAgentIsRemovedThroughTheServicesRunner) {
    auto services = make(withInterval(temp, 15), {});
    // Loaded but inactive: such an agent is still disabled, since it could start again later. The
    // order is to ask for its state, disable it, then reload.
    seams.runner->result = {0, "LoadState=loaded\nActiveState=inactive\nExecMainStatus=0\n", ""};
    const LegacyAgent& agent = services->legacy()->agent;
    agent.remove(*services->legacy()->runner);
    EXPECT_EQ(seams.log->only({"run"}), (std::vector<std::string>{"run(" + agent.showCommand().description() + ")",
                                                                  "run(" + agent.disableCommand().description() + ")",
                                                                  "run(" + agent.reloadCommand().description() + ")"}));
}

TEST_F(AppServicesTest, WithoutSettingsTheSchedulerRunsEveryFifteenMinutesAndAtOnce) {
    auto services = make(std::nullopt, scheduled);
    EXPECT_EQ(services->scheduler().identifier(), "net.tovan.ruvel.sync");
    // With no settings the interval is the default of 15 minutes, 15 × 60 = 900 seconds.
    EXPECT_EQ(services->schedulerInterval.get(), 900.0);
    EXPECT_FALSE(services->schedulerIsTest.get());
    EXPECT_FALSE(services->legacy().has_value());
    EXPECT_EQ(services->schedulerFires.get(), 0);

    // The run at launch is queued by the constructor and happens only now.
    executor.runPending();
    EXPECT_EQ(runs, std::vector<Trigger>{Trigger::start});
    EXPECT_EQ(services->schedulerFires.get(), 1);
    EXPECT_EQ(services->schedulerLastFire.get(), fixedNow);
    EXPECT_EQ(services->schedulerLastTrigger.get(), Trigger::start);
    EXPECT_EQ(linesStartingWith("scheduled run: start"), 1u);

    executor.advance(900s);
    // Waking causes a run of its own and does not wait for the next interval, which has only just
    // begun.
    seams.sleepMonitor->report(SleepMonitor::Change::didWake);
    executor.runPending();
    EXPECT_EQ(runs, (std::vector<Trigger>{Trigger::start, Trigger::interval, Trigger::wake}));
    EXPECT_EQ(services->schedulerFires.get(), 3);
    EXPECT_EQ(services->schedulerLastTrigger.get(), Trigger::wake);
}

TEST_F(AppServicesTest, TheEnvironmentCanKeepTheSchedulerOff) {
    // RUVEL_HOME is present, though empty, and this outweighs the interval in the settings.
    auto services = make(withInterval(temp, 15), {{"RUVEL_HOME", ""}});
    EXPECT_EQ(services->schedulerInterval.get(), std::nullopt);
    EXPECT_EQ(services->scheduler().configuration(), std::nullopt);
    executor.advance(1h);
    EXPECT_TRUE(runs.empty());
    // Nothing runs, so a new interval starts nothing either.
    services->intervalChanged(30);
    EXPECT_EQ(services->schedulerInterval.get(), std::nullopt);
}

TEST_F(AppServicesTest, ANewIntervalRestartsTheRegularSchedulerWithoutARunAtOnce) {
    auto services = make(withInterval(temp, 15), scheduled);
    executor.runPending();
    ASSERT_EQ(runs.size(), 1u);

    services->intervalChanged(30);
    EXPECT_EQ(services->schedulerInterval.get(), 1800.0);
    EXPECT_EQ(services->scheduler().configuration(), (Scheduler::Configuration{1800, 180, false, true}));
    EXPECT_EQ(linesStartingWith("scheduler started, interval 1800 s"), 1u);
    // A restart queues no run at launch, and the count of runs goes on from 1 instead of starting
    // anew.
    executor.runPending();
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(services->schedulerFires.get(), 1);

    // The interval is already 30 minutes, so nothing restarts. The two log lines are from the
    // construction and from the first change.
    services->intervalChanged(30);
    EXPECT_EQ(linesStartingWith("scheduler started"), 2u);
    executor.advance(1800s);
    EXPECT_EQ(runs.back(), Trigger::interval);
}

TEST_F(AppServicesTest, AnOverrideOfTheIntervalIsNotRestartedBySettings) {
    Environment environment = scheduled;
    // This value is in seconds, unlike the settings. While it applies, a saved interval neither
    // replaces it nor restarts the scheduler, so one start stays in the log.
    environment["RUVEL_TEST_INTERVAL_SECONDS"] = "30";
    auto services = make(withInterval(temp, 15), environment);
    EXPECT_EQ(services->schedulerInterval.get(), 30.0);
    services->intervalChanged(60);
    EXPECT_EQ(services->schedulerInterval.get(), 30.0);
    EXPECT_EQ(linesStartingWith("scheduler started"), 1u);
}

TEST_F(AppServicesTest, TheSchedulerTestRunsAloneUntilStopped) {
    auto services = make(withInterval(temp, 15), scheduled);
    executor.runPending();
    ASSERT_EQ(services->schedulerFires.get(), 1);

    // The test takes over from the regular scheduler: the interval becomes 60 seconds and the
    // count returns to 0, while the last trigger is kept. It makes no run at once, so the first
    // comes after the full 60 seconds.
    services->startSchedulerTest();
    EXPECT_EQ(services->schedulerInterval.get(), 60.0);
    EXPECT_TRUE(services->schedulerIsTest.get());
    EXPECT_EQ(services->schedulerFires.get(), 0);
    EXPECT_EQ(services->schedulerLastTrigger.get(), Trigger::start);
    // A saved interval leaves the test running.
    services->intervalChanged(30);
    EXPECT_EQ(services->schedulerInterval.get(), 60.0);
    // 59 seconds bring no run and one more brings the first, which pins the interval from both
    // sides.
    executor.advance(59s);
    EXPECT_EQ(services->schedulerFires.get(), 0);
    executor.advance(1s);
    EXPECT_EQ(services->schedulerFires.get(), 1);
    EXPECT_EQ(services->schedulerLastTrigger.get(), Trigger::interval);

    // Stopping clears the interval but leaves schedulerIsTest as it was. A stopped scheduler is
    // started neither by a saved interval nor by waking, so the count stays at 1.
    services->stopScheduler();
    EXPECT_EQ(services->schedulerInterval.get(), std::nullopt);
    EXPECT_TRUE(services->schedulerIsTest.get());
    services->intervalChanged(30);
    EXPECT_EQ(services->schedulerInterval.get(), std::nullopt);
    executor.advance(1h);
    seams.sleepMonitor->report(SleepMonitor::Change::didWake);
    executor.runPending();
    EXPECT_EQ(services->schedulerFires.get(), 1);
}

TEST_F(AppServicesTest, TheSchedulerTestTakesTheOverride) {
    // RUVEL_HOME keeps the regular scheduler off, but the test can still be started by hand, and
    // the override of 5 seconds replaces its usual 60.
    auto services = make(std::nullopt, {{"RUVEL_HOME", ""}, {"RUVEL_TEST_INTERVAL_SECONDS", "5"}});
    services->startSchedulerTest();
    EXPECT_EQ(services->schedulerInterval.get(), 5.0);
    executor.advance(5s);
    EXPECT_EQ(runs, std::vector<Trigger>{Trigger::interval});
}

TEST_F(AppServicesTest, AScheduledRunAfterTheServicesAreGoneDoesNothing) {
    auto services = make(std::nullopt, scheduled);
    // The run at launch is still queued at this point. Neither it, nor the wake, nor the timer may
    // reach the callback once the services are gone.
    services.reset();
    seams.sleepMonitor->report(SleepMonitor::Change::didWake);
    executor.advance(1h);
    EXPECT_TRUE(runs.empty());
}

TEST_F(AppServicesTest, TheTestNotificationAsksFirstAndIsPostedWhateverTheAnswer) {
    auto services = make(std::nullopt, {{"RUVEL_HOME", ""}});
    // A refusal does not hold the notification back: it is handed to the centre all the same, and
    // the answer is kept as the permission.
    seams.notifications->answer = NotificationPermission::denied;
    auto sent = spawn(executor, services->sendTestNotification());
    ASSERT_TRUE(executor.runUntil([&] { return sent.isDone(); }));
    EXPECT_EQ(seams.log->only({"requestAuthorization", "deliver"}),
              (std::vector<std::string>{"requestAuthorization", "deliver(net.tovan.ruvel.notification.test)"}));
    EXPECT_EQ(services->notificationPermission.get(), NotificationPermission::denied);
    EXPECT_EQ(seams.notifications->delivered,
              (std::vector<test::FakeNotificationCentre::Delivery>{
                  {"net.tovan.ruvel.notification.test", NotificationCategory::failed, "Ruvel test",
                   "A test notification. Press Retry or Later."}}));
}

TEST_F(AppServicesTest, ALoginItemFailureIsKeptUntilTheNextSuccess) {
    auto services = make(std::nullopt, {{"RUVEL_HOME", ""}});
    // A failed registration leaves the status as it was and writes no log line; the error is shown
    // through loginItemError alone.
    seams.loginItem->failure = FileSystemError("rename", EACCES);
    services->registerLoginItem();
    EXPECT_EQ(services->loginItemError.get(), FileSystemError("rename", EACCES).description());
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::notRegistered);
    EXPECT_EQ(linesStartingWith("login item"), 0u);

    seams.loginItem->failure.reset();
    // Success need not mean enabled: the status is read again after registering and may say that
    // the user still has to approve.
    seams.loginItem->afterRegister = LoginItem::Status::requiresApproval;
    services->registerLoginItem();
    EXPECT_EQ(services->loginItemError.get(), std::nullopt);
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::requiresApproval);

    // A failure to unregister keeps the earlier status, so the item still counts as waiting for
    // approval until the second try succeeds.
    seams.loginItem->failure = FileSystemError("unlink", EISDIR);
    services->unregisterLoginItem();
    EXPECT_EQ(services->loginItemError.get(), FileSystemError("unlink", EISDIR).description());
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::requiresApproval);
    seams.loginItem->failure.reset();
    services->unregisterLoginItem();
    EXPECT_EQ(services->loginItemError.get(), std::nullopt);
    EXPECT_EQ(services->loginItemStatus.get(), LoginItem::Status::notRegistered);
    // Four attempts, two lines: only the successes are logged.
    EXPECT_EQ(logs.lines("app"), (std::vector<std::string>{"login item registered", "login item unregistered"}));
}

TEST_F(AppServicesTest, AnAnswerIsKeptAsTextAndHandedOn) {
    auto services = make(std::nullopt, {});
    std::vector<NotificationResponse> handed;
    services->onNotificationResponse = [&](const NotificationResponse& response) { handed.push_back(response); };
    const std::pair<NotificationResponse, std::string> answers[] = {
        {{NotificationResponse::Opened{}}, "opened"},
        {{NotificationAction::later}, "net.tovan.ruvel.action.later"},
        {{NotificationAction::logIn}, "net.tovan.ruvel.action.log-in"},
        {{NotificationResponse::Dismissed{}}, "dismissed"},
    };
    for (const auto& [response, text] : answers) {
        // Calls the handler that the services installed in the centre, as an answer from the
        // desktop would. An action is kept as its identifier, while opening and dismissing have
        // words of their own.
        seams.notifications->onResponse(response);
        EXPECT_EQ(services->lastAction.get(), text);
    }
    ASSERT_EQ(handed.size(), 4u);
    // The response is handed on unchanged, as a value and not as the text kept in lastAction.
    EXPECT_EQ(handed[1], answers[1].first);
}

}  // namespace
}  // namespace ruvel
