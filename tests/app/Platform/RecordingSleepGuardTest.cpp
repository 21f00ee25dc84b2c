/*
 * Checks when the sleep lock is taken and given back as the recorder's state and logind's
 * announcements change. The tests set the fake recorder's values, announce a sleep through the
 * fake logind and read two records: the locks it handed out and the stops in the shared call log.
 * A stop ends only when a test calls finishStop(), which opens a gap in which the lock must still
 * be held. The guard works over the bus, so results are waited for.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/RecordingSleepGuard.h"
#include "Shell/GuiExecutor.h"
#include "Support/FakeLogind.h"
#include "Support/FakeRecorder.h"
#include "Support/PrivateBus.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

// logind on a "system" bus of the test's own, the recorder a fake.
class RecordingSleepGuardTest : public testing::Test {
protected:
    // Members are destroyed from the last to the first, so the monitor and the fake logind go
    // before the bus they are connected to.
    test::PrivateBus system;
    std::unique_ptr<test::FakeLogind> logind;
    std::unique_ptr<LogindSleepMonitor> monitor;
    QObject context;
    GuiExecutor executor{context};
    std::shared_ptr<test::CallLog> log = std::make_shared<test::CallLog>();
    test::FakeRecorder recorder{log};

    void SetUp() override {
        ASSERT_TRUE(system.running()) << system.failure();
        logind = std::make_unique<test::FakeLogind>(system.address());
        ASSERT_EQ(logind->failure(), "");
        monitor = std::make_unique<LogindSleepMonitor>(system.connection());
    }

    std::vector<std::string> stops() const { return log->only({"stop"}); }
    // The condition is never true, so this runs events for the full 200 ms; a check that something
    // did not happen needs that time.
    void settle() {
        runUntil([] { return false; }, 200ms);
    }
};

// A recording, or a start under way, holds the lock through the sleep's stop.
TEST_F(RecordingSleepGuardTest, ABusyRecorderHoldsTheLockUntilItsStopForTheSleepReturned) {
    for (const bool starting : {false, true}) {
        SCOPED_TRACE(starting ? "starting" : "recording");
        // The fake logind and the log outlive both rounds, so the round's lock is found by the
        // count before it: index 0 in the first, 1 in the second, with index + 1 stops logged by
        // then.
        const std::size_t index = logind->inhibitions().size();
        RecordingSleepGuard guard(*monitor, recorder, executor);
        if (starting) {
            recorder.isStartingValue.set(true);
        } else {
            recorder.sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
        }
        ASSERT_TRUE(runUntil([&] { return logind->inhibitions().size() == index + 1; }));
        logind->prepareForSleep(true);
        ASSERT_TRUE(runUntil([&] { return stops().size() == index + 1; }));
        EXPECT_EQ(stops().back(), "stop(sleep)");
        settle();
        EXPECT_FALSE(logind->released(index));
        // The recorder looks idle from here on, which alone would release the lock, but the stop
        // for the sleep has not returned yet.
        recorder.isStartingValue.set(false);
        recorder.sessionValue.set(RecordingSession{});
        settle();
        EXPECT_FALSE(logind->released(index));
        recorder.finishStop();
        EXPECT_TRUE(runUntil([&] { return logind->released(index); }));
    }
}

// logind may announce the sleep before its answer to the lock reaches us.
TEST_F(RecordingSleepGuardTest, ALockThatArrivesAfterTheSleepsAnnouncementIsHeldUntilTheStop) {
    logind->sleepBeforeNextAnswer();
    RecordingSleepGuard guard(*monitor, recorder, executor);
    recorder.sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
    ASSERT_TRUE(runUntil([&] { return stops().size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return logind->inhibitions().size() == 1; }));
    settle();
    EXPECT_FALSE(logind->released(0));
    recorder.finishStop();
    EXPECT_TRUE(runUntil([&] { return logind->released(0); }));
}

TEST_F(RecordingSleepGuardTest, AnIdleRecorderHoldsNoLockAndIsStillAskedToStop) {
    RecordingSleepGuard guard(*monitor, recorder, executor);
    logind->prepareForSleep(true);
    ASSERT_TRUE(runUntil([&] { return stops().size() == 1; }));
    EXPECT_EQ(stops(), std::vector<std::string>{"stop(sleep)"});
    recorder.finishStop();
    settle();
    EXPECT_TRUE(logind->inhibitions().empty());
}

TEST_F(RecordingSleepGuardTest, ARecordingTheUserStopsReleasesTheLock) {
    RecordingSleepGuard guard(*monitor, recorder, executor);
    recorder.sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
    ASSERT_TRUE(runUntil([&] { return logind->inhibitions().size() == 1; }));
    // The lock is given time to be dropped wrongly before the check that it is held.
    settle();
    EXPECT_FALSE(logind->released(0));
    recorder.sessionValue.set(RecordingSession{});
    EXPECT_TRUE(runUntil([&] { return logind->released(0); }));
    EXPECT_TRUE(stops().empty());
}

}  // namespace
}  // namespace ruvel
