/*
 * Checks when the scheduler runs its action: at start, after each interval and after a wake, and
 * how its settings are worked out from minutes and environment variables. In the fixture tests the
 * action is recordRun, which notes the trigger in Runs and may wait there, so a test can keep a
 * run open while time passes. Wakes come from the monitor's report and time from the manual
 * executor, so queued work needs runPending or advance before a test can see it. The last test
 * uses real time on the Qt thread instead.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Completion.h"
#include "Shell/GuiExecutor.h"
#include "Shell/Scheduler.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Trigger = Scheduler::Trigger;

// The runs the action saw; a run waits while `hold` is set and unsettled.
struct Runs {
    std::vector<Trigger> started;
    int ended = 0;
    // Looked at once, when a run begins. Clearing it lets later runs pass straight through while
    // an earlier one goes on waiting.
    std::optional<Completion<void>> hold;

    std::size_t count(Trigger trigger) const { return std::count(started.begin(), started.end(), trigger); }
};

// Started is noted before the wait and ended after it, so the difference between the two is the
// number of runs still open. The Runs object must outlive the task, which keeps a bare pointer to
// it.
Task<void> recordRun(Trigger trigger, Runs* runs) {
    runs->started.push_back(trigger);
    if (runs->hold) co_await *runs->hold;
    ++runs->ended;
}

class SchedulerTest : public testing::Test {
protected:
    test::LogCapture logs;
    test::ManualExecutor executor;
    SleepMonitor monitor;
    Runs runs;
    // Declared last and so destroyed first, while the executor, the monitor and the runs its
    // action writes to still exist.
    Scheduler scheduler{"net.tovan.ruvel.sync", [this](Trigger trigger) { return recordRun(trigger, &runs); },
                        executor, monitor};

    std::vector<std::string> schedulerLines() const {
        std::vector<std::string> kept;
        for (const std::string& line : logs.lines("app")) {
            if (line.starts_with("scheduler ")) kept.push_back(line);
        }
        return kept;
    }
};

TEST(SchedulerEnvironment, OnlyAnExplicitSwitchBeatsAnApplicationFolderOfItsOwn) {
    const std::optional<std::string> switches[] = {"1", "0", "yes", "", std::nullopt};
    const std::optional<std::string> homes[] = {std::nullopt, "", "/tmp/ruvel"};
    for (const auto& value : switches) {
        for (const auto& home : homes) {
            SCOPED_TRACE("RUVEL_SCHEDULER " + value.value_or("absent") + ", RUVEL_HOME " + home.value_or("absent"));
            Environment environment;
            // An absent value leaves the key out altogether, which keeps it apart from a key set
            // to an empty string.
            if (value) environment["RUVEL_SCHEDULER"] = *value;
            if (home) environment["RUVEL_HOME"] = *home;
            // With "1" the scheduler is on and with "0" it is off, whatever the folder. Other
            // values, such as "yes" or an empty one, count as no switch, and then a RUVEL_HOME
            // that is present turns it off, even when empty.
            const bool expected = value == "1" || (value != "0" && !home);
            EXPECT_EQ(Scheduler::enabledByEnvironment(environment), expected);
        }
    }
}

TEST(SchedulerConfiguration, TheWorkedValues) {
    struct Case {
        std::int64_t minutes;
        std::optional<std::string> override;
        double interval;
        double tolerance;
    };
    // Minutes below 1 count as 1, and the tolerance is a tenth of the interval but at most 300 s:
    // 60 minutes give 3600 s, whose tenth of 360 is cut to 300. The override is in seconds and may
    // go below a minute. It must be a whole positive number with nothing around it but a sign, so
    // "+30" gives 30 s while " 30", "30a" and "0" fall back to the minutes.
    const Case cases[] = {
        {15, std::nullopt, 900, 90},  {1, std::nullopt, 60, 6},      {0, std::nullopt, 60, 6},
        {-3, std::nullopt, 60, 6},    {60, std::nullopt, 3600, 300}, {240, std::nullopt, 14400, 300},
        {15, "30", 30, 3},            {240, "30", 30, 3},            {15, "+30", 30, 3},
        {15, " 30", 900, 90},         {15, "30a", 900, 90},          {15, "", 900, 90},
        {15, "0", 900, 90},           {15, "-5", 900, 90},           {15, "1", 1, 0.1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.minutes << " minutes, override " << row.override.value_or("absent"));
        Environment environment;
        if (row.override) environment["RUVEL_TEST_INTERVAL_SECONDS"] = *row.override;
        EXPECT_EQ(Scheduler::Configuration::from(row.minutes, environment),
                  (Scheduler::Configuration{row.interval, row.tolerance, true, true}));
    }
}

TEST(SchedulerConfiguration, TriggersReadAsTheirTexts) {
    EXPECT_EQ(schedulerTriggerTable.toRaw(Trigger::start), "start");
    EXPECT_EQ(schedulerTriggerTable.toRaw(Trigger::interval), "interval");
    EXPECT_EQ(schedulerTriggerTable.toRaw(Trigger::wake), "wake");
    // Reading a text back is case-sensitive, and an unknown text gives no trigger.
    EXPECT_EQ(schedulerTriggerTable.fromRaw("Wake"), std::nullopt);
}

TEST_F(SchedulerTest, RunsAtStartEveryIntervalAndAfterEachWake) {
    scheduler.start(Scheduler::Configuration::every(900, true));
    EXPECT_EQ(scheduler.identifier(), "net.tovan.ruvel.sync");
    executor.runPending();
    EXPECT_EQ(runs.started, std::vector<Trigger>{Trigger::start});

    executor.advance(899s);
    EXPECT_EQ(runs.count(Trigger::interval), 0u);
    executor.advance(1s);
    EXPECT_EQ(runs.count(Trigger::interval), 1u);
    executor.advance(900s);
    EXPECT_EQ(runs.count(Trigger::interval), 2u);

    monitor.report(SleepMonitor::Change::willSleep);
    executor.runPending();
    EXPECT_EQ(runs.count(Trigger::wake), 0u);
    monitor.report(SleepMonitor::Change::didWake);
    // Two wakes reported before the executor gets to run still give two runs; they are not merged
    // into one.
    monitor.report(SleepMonitor::Change::didWake);
    executor.runPending();
    EXPECT_EQ(runs.count(Trigger::wake), 2u);
}

TEST_F(SchedulerTest, StartingTwiceLeavesOneTimerAndOneWakeObserver) {
    scheduler.start(Scheduler::Configuration::every(900, false));
    executor.advance(300s);
    // The second start first stops the running schedule, which is why a stopped line stands
    // between the two started lines.
    scheduler.start(Scheduler::Configuration::every(900, false));
    EXPECT_EQ(schedulerLines(), (std::vector<std::string>{"scheduler started, interval 900 s", "scheduler stopped",
                                                          "scheduler started, interval 900 s"}));
    // The first timer would have run at 900 s; the second runs at 1200 s.
    executor.advance(600s);
    EXPECT_TRUE(runs.started.empty());
    executor.advance(300s);
    EXPECT_EQ(runs.started, std::vector<Trigger>{Trigger::interval});
    // A wake observer left over from the first start would make this count 2.
    monitor.report(SleepMonitor::Change::didWake);
    executor.runPending();
    EXPECT_EQ(runs.count(Trigger::wake), 1u);
}

TEST_F(SchedulerTest, StoppingEndsEveryRunAndStoppingAgainSaysNothing) {
    scheduler.stop();
    EXPECT_TRUE(schedulerLines().empty());

    Scheduler::Configuration configuration = Scheduler::Configuration::every(60, false);
    // With the runs at start and after a wake both off, the interval timer is the one source of
    // runs left, so the empty list after the stop shows that the timer is gone.
    configuration.runAfterWake = false;
    scheduler.start(configuration);
    EXPECT_EQ(scheduler.configuration(), configuration);
    monitor.report(SleepMonitor::Change::didWake);
    executor.runPending();
    EXPECT_TRUE(runs.started.empty());
    scheduler.stop();
    scheduler.stop();
    EXPECT_EQ(scheduler.configuration(), std::nullopt);
    EXPECT_EQ(schedulerLines(),
              (std::vector<std::string>{"scheduler started, interval 60 s", "scheduler stopped"}));
    executor.advance(1h);
    EXPECT_TRUE(runs.started.empty());
}

TEST_F(SchedulerTest, WithoutARunAtStartTheFirstRunComesAfterOneInterval) {
    scheduler.start(Scheduler::Configuration::every(60, false));
    executor.runPending();
    EXPECT_TRUE(runs.started.empty());
    executor.advance(60s);
    EXPECT_EQ(runs.started, std::vector<Trigger>{Trigger::interval});
}

TEST_F(SchedulerTest, TheNextIntervalRunIsScheduledOnceTheRunHasReturned) {
    scheduler.start(Scheduler::Configuration::every(60, false));
    runs.hold.emplace();
    executor.advance(60s);
    ASSERT_EQ(runs.started, std::vector<Trigger>{Trigger::interval});
    // A long sync holds back the next interval run.
    executor.advance(10min);
    EXPECT_EQ(runs.started.size(), 1u);
    // The run began at 60 s and returns at 660 s, so the next one is due at 720 s. The intervals
    // that passed meanwhile are not made up for.
    runs.hold->callback()();
    runs.hold.reset();
    executor.runPending();
    EXPECT_EQ(runs.ended, 1);
    executor.advance(60s);
    EXPECT_EQ(runs.count(Trigger::interval), 2u);
}

TEST_F(SchedulerTest, RunsOverlapAndARefusedRunStillCompletes) {
    scheduler.start(Scheduler::Configuration::every(60, false));
    // A wake run holds the lane; the interval runs come all the same, and
    // each returns at once, as a sync refused as busy does.
    runs.hold.emplace();
    monitor.report(SleepMonitor::Change::didWake);
    executor.runPending();
    // The copy shares its state with the completion the wake run awaits, so the test can still
    // settle that run after the field is cleared for the interval runs.
    Completion<void> wakeRun = *runs.hold;
    runs.hold.reset();
    executor.advance(60s);
    executor.advance(60s);
    EXPECT_EQ(runs.count(Trigger::interval), 2u);
    // Both interval runs have returned while the wake run is still open. An open wake run does not
    // hold back the timer, as an open interval run would.
    EXPECT_EQ(runs.ended, 2);
    wakeRun.callback()();
    executor.runPending();
    EXPECT_EQ(runs.ended, 3);
}

TEST_F(SchedulerTest, AnIntervalBeyondTheClockIsLoggedSaturatedAndNeverRuns) {
    const auto configuration =
        Scheduler::Configuration::from(15, {{"RUVEL_TEST_INTERVAL_SECONDS", "9223372036854775807"}});
    // The override is the largest 64-bit signed integer, which a double cannot hold exactly; it
    // rounds up to 2 to the power 63. That no longer fits the integer type, so the log line shows
    // the largest value that does.
    EXPECT_EQ(configuration.interval, 0x1p63);
    scheduler.start(configuration);
    EXPECT_EQ(schedulerLines(), std::vector<std::string>{"scheduler started, interval 9223372036854775807 s"});
    executor.runPending();
    EXPECT_EQ(runs.started, std::vector<Trigger>{Trigger::start});
    // 200 years still fit in a 64-bit count of nanoseconds, which reaches about 292 years.
    executor.advance(std::chrono::hours(24 * 365 * 200));
    EXPECT_EQ(runs.count(Trigger::interval), 0u);
}

TEST_F(SchedulerTest, RunsEndQuietlyOnceTheSchedulerIsGone) {
    auto gone = std::make_unique<Scheduler>(
        "net.tovan.ruvel.sync", [this](Trigger trigger) { return recordRun(trigger, &runs); }, executor, monitor);
    gone->start(Scheduler::Configuration::every(60, true));
    // The run at start is queued on the executor, not made inside start, so destroying the
    // scheduler before the executor runs must drop it too. The monitor and executor live on, and
    // neither the wake nor the hour of time may reach the action.
    gone.reset();
    monitor.report(SleepMonitor::Change::didWake);
    executor.advance(1h);
    EXPECT_TRUE(runs.started.empty());
}

TEST(SchedulerOnTheGuiThread, ARealTimerOfOneSecondRunsRepeatedly) {
    QObject context;
    GuiExecutor executor(context);
    SleepMonitor monitor;
    Runs runs;
    Scheduler scheduler("net.tovan.ruvel.sync", [&runs](Trigger trigger) { return recordRun(trigger, &runs); },
                        executor, monitor);
    scheduler.start(Scheduler::Configuration::from(15, {{"RUVEL_TEST_INTERVAL_SECONDS", "1"}}));
    // Two interval runs show that the timer is set again after the first. The 20 s are an upper
    // limit, as the wait ends once the second run is seen.
    EXPECT_TRUE(test::runUntil([&] { return runs.count(Trigger::interval) >= 2; }, 20s));
    EXPECT_EQ(runs.count(Trigger::start), 1u);
}

}  // namespace
}  // namespace ruvel
