/*
 * Checks when a quit may go ahead at once and when it has to wait for the recorder and a job. A
 * test sets the state of the fakes, calls request, then drives the manual executor until the
 * coordinator's held call is reached. From there it releases that call or moves the clock to the
 * deadline, and compares the logged calls and the count of replies. Recorder and coordinator write
 * to one shared log, so the order of calls across both can be compared.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Shell/QuitController.h"
#include "Support/FakeCoordinator.h"
#include "Support/FakeRecorder.h"
#include "Support/ManualExecutor.h"

namespace ruvel::test {
namespace {

using namespace std::chrono_literals;

// A quit over the fakes on the manual executor's fake clock, the
// coordinator's cancelAndWait held until the test releases it.
struct QuitRig {
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    ManualExecutor executor;
    FakeRecorder recorder{log};
    FakeCoordinator coordinator{log, Config::defaults("/nonexistent/home", "/nonexistent/app")};
    int replies = 0;
    // Counts the replies that come after request has answered later; an answer of now does not
    // pass through here. The callback captures this, so a rig has to stay where it was built.
    QuitController quit{executor, [this] { ++replies; }};

    QuitRig() { coordinator.hold("cancelAndWait"); }

    // The filter goes by the call's name without its arguments: a stop is logged as stop(quit) and
    // still passes.
    std::vector<std::string> quitCalls() const { return log->only({"beginQuitting", "stop", "cancelAndWait"}); }
};

class QuitControllerTest : public ::testing::Test, protected QuitRig {};

TEST_F(QuitControllerTest, NothingToFinishOrNoCoordinatorRepliesNow) {
    EXPECT_EQ(quit.request(recorder, &coordinator, false), QuitController::Reply::now);
    recorder.sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
    // Without a coordinator even a recording under way gets now, and no stop is logged.
    EXPECT_EQ(quit.request(recorder, nullptr, true), QuitController::Reply::now);
    executor.runPending();
    EXPECT_TRUE(quitCalls().empty());
    EXPECT_FALSE(quit.terminating());
    EXPECT_EQ(replies, 0);
}

// Either order of the job's end and the deadline replies once.
TEST_F(QuitControllerTest, AJobWithAnIdleRecorderRepliesAtTheFirstOfTheJobsEndAndTheDeadline) {
    for (const bool jobFirst : {true, false}) {
        SCOPED_TRACE(jobFirst ? "job first" : "deadline first");
        // A quit replies once, so each order needs a rig of its own instead of the fixture's.
        QuitRig rig;

        EXPECT_EQ(rig.quit.request(rig.recorder, &rig.coordinator, true), QuitController::Reply::later);
        rig.executor.runUntil([&] { return rig.coordinator.waiting() == 1; });
        EXPECT_EQ(rig.quitCalls(), (std::vector<std::string>{"beginQuitting", "cancelAndWait"}));
        EXPECT_EQ(rig.replies, 0);
        if (jobFirst) {
            rig.executor.advance(4s);
            ASSERT_TRUE(rig.coordinator.release("cancelAndWait", true));
            ASSERT_TRUE(rig.executor.runUntil([&] { return rig.quit.jobEnded(); }));
            EXPECT_EQ(rig.replies, 1);
            rig.executor.advance(2s);
        } else {
            rig.executor.advance(QuitController::jobDeadline);
            EXPECT_EQ(rig.replies, 1);
            // The deadline has answered while the job is still held. The job's later end must set
            // jobEnded without a second reply.
            EXPECT_FALSE(rig.quit.jobEnded());
            ASSERT_TRUE(rig.coordinator.release("cancelAndWait", true));
            ASSERT_TRUE(rig.executor.runUntil([&] { return rig.quit.jobEnded(); }));
        }
        EXPECT_EQ(rig.replies, 1);
        EXPECT_TRUE(rig.quit.replied());
    }
}

// A start under way is stopped as a recording is; the deadline only begins
// once the recording is saved, however long that takes.
TEST_F(QuitControllerTest, ABusyRecorderIsStoppedAndAwaitedBeforeTheDeadlineBegins) {
    for (const bool starting : {false, true}) {
        SCOPED_TRACE(starting ? "starting" : "recording");
        QuitRig rig;
        if (starting) {
            rig.recorder.isStartingValue.set(true);
        } else {
            rig.recorder.sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
        }

        // No job is reported here, yet the coordinator is still awaited once the stop has
        // finished.
        EXPECT_EQ(rig.quit.request(rig.recorder, &rig.coordinator, false), QuitController::Reply::later);
        rig.executor.runPending();
        EXPECT_EQ(rig.quitCalls(), (std::vector<std::string>{"beginQuitting", "stop(quit)"}));
        rig.executor.advance(30s);
        EXPECT_EQ(rig.replies, 0);

        rig.recorder.finishStop();
        rig.executor.runUntil([&] { return rig.coordinator.waiting() == 1; });
        // The 30 s spent stopping do not count: there is no reply 1 ms before the full deadline,
        // measured from the end of the stop, and one exactly on it.
        rig.executor.advance(QuitController::jobDeadline - 1ms);
        EXPECT_EQ(rig.replies, 0);
        rig.executor.advance(1ms);
        EXPECT_EQ(rig.replies, 1);
        ASSERT_TRUE(rig.coordinator.release("cancelAndWait", true));
        ASSERT_TRUE(rig.executor.runUntil([&] { return rig.quit.jobEnded(); }));
        EXPECT_EQ(rig.replies, 1);
    }
}

TEST_F(QuitControllerTest, ASecondRequestDuringAQuitAnswersLaterAndStartsNothing) {
    EXPECT_EQ(quit.request(recorder, &coordinator, true), QuitController::Reply::later);
    executor.runUntil([&] { return coordinator.waiting() == 1; });
    EXPECT_EQ(quit.request(recorder, &coordinator, true), QuitController::Reply::later);
    executor.runPending();
    // A second request that started anything would show here as a repeated beginQuitting.
    EXPECT_EQ(quitCalls(), (std::vector<std::string>{"beginQuitting", "cancelAndWait"}));
    ASSERT_TRUE(coordinator.release("cancelAndWait", true));
    ASSERT_TRUE(executor.runUntil([&] { return quit.replied(); }));
    EXPECT_EQ(replies, 1);
}

}  // namespace
}  // namespace ruvel::test
