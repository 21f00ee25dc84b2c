/*
 * Checks how a sleep monitor turns logind's D-Bus messages into sleep and wake changes and holds
 * sleep back through inhibitor locks. Each case gets a private bus in the role of the system bus,
 * usually with a fake logind put on it before the monitor is made, so that the monitor finds it
 * there. Signals and answers arrive through the Qt event loop, so the cases turn that loop with
 * runUntil before they look at results. Captured log lines show whether the monitor found a logind
 * to watch.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/LogindSleepMonitor.h"
#include "Shell/GuiExecutor.h"
#include "Shell/Scheduler.h"
#include "Support/BusServiceThread.h"
#include "Support/CaseAlone.h"
#include "Support/FakeLogind.h"
#include "Support/LogCapture.h"
#include "Support/PrivateBus.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Change = SleepMonitor::Change;
using test::runUntil;

// Counts runs triggered by a wake and lets a run with another trigger pass uncounted. The counter
// comes in by pointer, so it has to outlive the scheduler that starts these runs.
Task<void> countWake(Scheduler::Trigger trigger, int* wakeRuns) {
    if (trigger == Scheduler::Trigger::wake) ++*wakeRuns;
    co_return;
}

// The outer optional is filled once the monitor has answered; the inner one is empty when the
// answer is that no delay was given.
Task<void> delay(LogindSleepMonitor* monitor, std::optional<std::optional<SleepDelay>>* result) {
    *result = co_await monitor->delaySleep();
}

// logind on a "system" bus of the test's own.
class LogindSleepMonitorTest : public testing::Test {
protected:
    test::LogCapture logs;
    test::PrivateBus system;
    QObject context;
    // Built from context, so it is declared after it and destroyed before it.
    GuiExecutor executor{context};

    void SetUp() override { ASSERT_TRUE(system.running()) << system.failure(); }

    // Makes the awaited request look synchronous by turning the loop until the task is done. An
    // unfinished task fails the expectation and gives nullopt, the same value as a refused delay.
    std::optional<SleepDelay> delaySleep(LogindSleepMonitor& monitor) {
        std::optional<std::optional<SleepDelay>> result;
        auto handle = spawn(executor, delay(&monitor, &result));
        EXPECT_TRUE(runUntil([&] { return handle.isDone(); }, 30s));
        return result ? std::move(*result) : std::nullopt;
    }
};

TEST_F(LogindSleepMonitorTest, TheEndOfASleepIsOneWakeRun) {
    test::FakeLogind logind(system.address());
    ASSERT_EQ(logind.failure(), "");
    LogindSleepMonitor monitor(system.connection());
    std::vector<Change> changes;
    const Observation observing = monitor.observe([&](Change change) { changes.push_back(change); });
    int wakeRuns = 0;
    Scheduler scheduler(
        "net.tovan.ruvel.sync", [&](Scheduler::Trigger trigger) { return countWake(trigger, &wakeRuns); }, executor,
        monitor);
    scheduler.start(Scheduler::Configuration::every(900, false));

    logind.prepareForSleep(true);
    ASSERT_TRUE(runUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(wakeRuns, 0);
    logind.prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return wakeRuns == 1; }));
    EXPECT_EQ(changes, (std::vector<Change>{Change::willSleep, Change::didWake}));
    // The condition is never true, so this just turns the loop for 200 ms, in which a second wake
    // run would show itself.
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(wakeRuns, 1);
    EXPECT_TRUE(logs.lines("app").size() == 1);  // the scheduler's start, nothing about logind
}

TEST_F(LogindSleepMonitorTest, OnlyLogindIsHeard) {
    test::FakeLogind logind(system.address());
    ASSERT_EQ(logind.failure(), "");
    LogindSleepMonitor monitor(system.connection());
    std::vector<Change> changes;
    const Observation observing = monitor.observe([&](Change change) { changes.push_back(change); });
    // A second connection to the same bus sends the same path, interface and signal name as
    // logind, so only the sender tells them apart. Its false argument would be heard as didWake,
    // ahead of the willSleep that follows.
    test::BusServiceThread impostor(system.address());
    ASSERT_EQ(impostor.failure(), "");
    impostor.start();
    impostor.run([&] {
        sd_bus_emit_signal(impostor.bus(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "PrepareForSleep", "b", 0);
    });
    logind.prepareForSleep(true);
    ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
    runUntil([] { return false; }, 300ms);
    EXPECT_EQ(changes, std::vector<Change>{Change::willSleep});
}

TEST_F(LogindSleepMonitorTest, ADelayHoldsTheLockUntilReleased) {
    test::FakeLogind logind(system.address());
    ASSERT_EQ(logind.failure(), "");
    LogindSleepMonitor monitor(system.connection());
    // Each request takes a lock of its own: the first is inhibition 0, the second inhibition 1.
    std::optional<SleepDelay> first = delaySleep(monitor);
    ASSERT_TRUE(first.has_value());
    std::optional<SleepDelay> second = delaySleep(monitor);
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(logind.inhibitions().size(), 2u);
    const test::FakeLogind::Inhibition asked = logind.inhibitions()[0];
    EXPECT_EQ(asked.what, "sleep");
    EXPECT_EQ(asked.who, "Ruvel");
    EXPECT_EQ(asked.why, "Saving the recording");
    EXPECT_EQ(asked.mode, "delay");

    // Whatever copies the answer brought are gone once the loop has turned.
    runUntil([] { return false; }, 200ms);
    EXPECT_FALSE(logind.released(0));
    EXPECT_FALSE(logind.released(1));
    first->release();
    EXPECT_TRUE(runUntil([&] { return logind.released(0); }));
    EXPECT_FALSE(logind.released(1));
    // Destroying a delay lets go of its lock just as release() does.
    second.reset();
    EXPECT_TRUE(runUntil([&] { return logind.released(1); }));
    EXPECT_TRUE(logs.lines("app").empty());
}

TEST_F(LogindSleepMonitorTest, WithoutLogindNothingIsWatchedAndOneLineSaysSo) {
    LogindSleepMonitor monitor(system.connection());
    // The line comes only after the loop has turned, so it is waited for; the request after it
    // must not add another.
    ASSERT_TRUE(runUntil([&] { return !logs.lines("app").empty(); }));
    EXPECT_FALSE(delaySleep(monitor).has_value());
    EXPECT_EQ(logs.lines("app"), std::vector<std::string>{"sleep and wake not watched: no logind on the system bus"});
}

TEST_F(LogindSleepMonitorTest, WithoutASystemBusNothingIsWatchedAndOneLineSaysSo) {
    LogindSleepMonitor monitor(test::noBus());
    std::vector<Change> changes;
    const Observation observing = monitor.observe([&](Change change) { changes.push_back(change); });
    EXPECT_FALSE(delaySleep(monitor).has_value());
    EXPECT_EQ(logs.lines("app"), std::vector<std::string>{"sleep and wake not watched: no system bus"});
    EXPECT_TRUE(changes.empty());
}

// The program's system bus: QtDBus takes the address the environment names
// at its first use, once per process, so the check runs in a process of its
// own, whose environment names this test's bus.
TEST_F(LogindSleepMonitorTest, TheProgramsSystemBusIsTheOneTheEnvironmentNames) {
    test::FakeLogind logind(system.address());
    ASSERT_EQ(logind.failure(), "");
    const ProcessResult child = test::runCaseAlone("LogindSleepMonitorTest.DISABLED_DelaysSleepOnTheProgramsSystemBus",
                                                   {"DBUS_SYSTEM_BUS_ADDRESS=" + system.address()});
    EXPECT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
    // The count is read in this process, so it shows that the child's request crossed the bus
    // named in its environment.
    EXPECT_EQ(logind.inhibitions().size(), 1u);
}

// The prefix keeps this out of ordinary runs, as it needs the environment its parent case sets.
// The fixture's own bus goes unused by the monitor here.
TEST_F(LogindSleepMonitorTest, DISABLED_DelaysSleepOnTheProgramsSystemBus) {
    LogindSleepMonitor monitor(QDBusConnection::systemBus());
    EXPECT_TRUE(delaySleep(monitor).has_value());
}

}  // namespace
}  // namespace ruvel
