/*
 * Drives an AppModel over fake seams and checks what it shows, reloads, delivers and opens as job
 * reports, progress steps, refreshes and notification answers reach it. A typical test scripts the
 * coordinator's answer, lets the manual executor run until a watched value changes, then compares
 * the model's fields with the calls noted in a shared log. That log only grows within a test, so
 * checks measure it before the action and look at what came after. The snapshot's time is the
 * usual sign that a refresh was applied, which is why it must be raised before the action that
 * causes the refresh.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Support/HeldCalls.h"
#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

NotificationKind failedNotice(long long count) { return {NotificationKind::Failed{count}}; }
NotificationKind sessionNotice() { return {NotificationKind::SessionExpired{}}; }
// Rebuilds the log entry of a delivery from the notice's identifier, so comparing lists of these
// checks both which notices went out and in what order.
std::string delivered(const NotificationKind& kind) { return "deliver(" + kind.identifier() + ")"; }

JobReport report(JobKind kind, JobOrigin origin, std::optional<JobProblem> problem = std::nullopt,
                 std::vector<NotificationKind> notices = {}) {
    // The assignment after this replaces whatever notices the finished report holds, so a report
    // made without the last argument carries none, whatever its kind and problem.
    JobReport made = JobReport::ending(kind, origin, std::move(problem));
    made.notifications = std::move(notices);
    return made;
}

// How a report reaches the model.
enum class Route { runner, followUp, scheduled, recorder };

// Fixture whose loaders leave a trace in the log and whose reports can be brought in by any Route.
// Tests reach into the model's fields directly to set up a state without going through the
// commands that would lead to it.
class AppModelJobs : public test::ModelOverArchive {
protected:
    // Seconds of the last snapshot time handed out. It is raised before use, so the first is
    // 1,000,000,001, and a snapshot left from an earlier step can't end a later wait.
    std::int64_t mark = 1'000'000'000;
    // The rows the list loads; none: the archive's.
    std::optional<std::vector<RecordingRow>> listAnswer;

    // Both loaders note their calls in the shared log.
    void SetUp() override {
        AppSeams bundle = given();
        // The capture copies the present loader before the assignment replaces it, so `real` is
        // the original and the wrapper doesn't call itself.
        bundle.loadRecordingList = [this, real = bundle.loadRecordingList](const Config& config, Timestamp now,
                                                                           const std::vector<RecordingRow>& previous) {
            seams.log->add("listLoad");
            // Read at each call, not at set-up, so a test can set the rows after the model has
            // been made.
            return listAnswer ? *listAnswer : real(config, now, previous);
        };
        bundle.loadRecordingDetail = [this, real = bundle.loadRecordingDetail](const Config& config,
                                                                               const std::string& id) {
            seams.log->add("detailLoad");
            return real(config, id);
        };
        // The wrappers must be in the bundle before this, as it is moved into the making of the
        // model.
        make(std::move(bundle));
        model->openWindowAction = seams.windowOpener();
    }

    // Brings `folded` to the model by `route` and waits until its refresh applied.
    void fold(Route route, const JobReport& folded) {
        // The refresh that follows the report takes this answer, so the new time has to be there
        // before the report is let in.
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        switch (route) {
        case Route::runner:
            // The hold comes before the command: the job then waits in the coordinator, and the
            // release below makes `folded` its result.
            seams.coordinator->hold("retryFailed");
            model->retryFailed();
            // The count is of calls held at this moment, so this expects that no earlier hold is
            // still unanswered.
            ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
            ASSERT_TRUE(seams.coordinator->release("retryFailed", folded));
            break;
        // A follow-up report comes from the coordinator unasked, so no command runs first and
        // there is no call to hold.
        case Route::followUp: seams.coordinator->followUpChannel.send(folded); break;
        case Route::scheduled:
            seams.coordinator->hold("sync");
            spawn(executor, model->scheduledSync());
            ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
            ASSERT_TRUE(seams.coordinator->release("sync", folded));
            break;
        case Route::recorder: spawn(executor, seams.recorder->onFinished(folded)); break;
        }
        // The first half of the condition covers a model that has no snapshot yet. A failed ASSERT
        // returns from this method only, so the calling test still goes on to its own checks.
        ASSERT_TRUE(executor.runUntil(
            [&] { return model->snapshot.get() && model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
    }

    // `before` must be a delivery count taken earlier in the same test; a larger number than the
    // log holds would put the start past the end.
    std::vector<std::string> deliveriesAfter(std::size_t before) const {
        const std::vector<std::string> all = seams.log->only({"deliver"});
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
};

TEST_F(AppModelJobs, EveryReportIsFoldedInByProblemOriginAndKind) {
    const JobReport backgroundSync =
        report(JobKind::sync, JobOrigin::background, std::nullopt, {failedNotice(2), sessionNotice()});
    // Differs from the background report in its origin alone, so the rows that use the two show
    // that origin decides whether the notices are posted.
    JobReport userSync = backgroundSync;
    userSync.origin = JobOrigin::user;
    const JobReport recorded = report(JobKind::finishRecording, JobOrigin::user, std::nullopt,
                                      {NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::diskFull}}});
    const JobReport unstored =
        report(JobKind::finishRecording, JobOrigin::user, JobProblem::recordingKept(RecordingEnd::diskFull),
               {NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::diskFull, false}}});
    JobReport login = report(JobKind::login, JobOrigin::user);
    login.nickname = "Ann";
    JobReport failedLogin = report(JobKind::login, JobOrigin::user, JobProblem(JobProblem::Kind::loginFailed));
    // The failed report carries a name too. Its row starts with Ann and must end with Ann, which
    // shows that the name is ignored on failure rather than just absent.
    failedLogin.nickname = "Bob";

    // The two `Before` values are put into the model, the report is folded in by the route, and
    // the last three fields are what must be found afterwards.
    struct Case {
        const char* name;
        Route route;
        JobReport folded;
        std::optional<std::string> messageBefore;
        std::optional<std::string> nicknameBefore;
        std::optional<std::string> message;
        std::optional<std::string> nickname;
        std::vector<std::string> deliveries;
    };
    // The route matters as much as the report. In the first row X is gone because retryFailed
    // cleared it on the way in; in the cancelled row the follow-up channel clears nothing and the
    // report adds nothing, so X stays.
    const Case cases[] = {
        {"no problem keeps the message the runner cleared",
         Route::runner,
         report(JobKind::sync, JobOrigin::user),
         "X",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"busy",
         Route::runner,
         report(JobKind::sync, JobOrigin::user, JobProblem::busy(JobKind::sync)),
         "X",
         std::nullopt,
         "Another job is running",
         std::nullopt,
         {}},
        {"cancelled leaves the message",
         Route::followUp,
         report(JobKind::transcription, JobOrigin::user, JobProblem(JobProblem::Kind::cancelled)),
         "X",
         std::nullopt,
         "X",
         std::nullopt,
         {}},
        {"a background sync posts its notices in order",
         Route::scheduled,
         backgroundSync,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {delivered(failedNotice(2)), delivered(sessionNotice())}},
        {"a follow-up in the background posts too",
         Route::followUp,
         backgroundSync,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {delivered(failedNotice(2)), delivered(sessionNotice())}},
        {"the same from a user sync posts none",
         Route::runner,
         userSync,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"a recording posts once",
         Route::recorder,
         recorded,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {delivered(recorded.notifications[0])}},
        {"a recording the full disk ended and kept unstored posts once and names the disk",
         Route::recorder,
         unstored,
         std::nullopt,
         std::nullopt,
         "The disk is full, so the recording was stopped. What was recorded is kept and will be saved at the next "
         "start",
         std::nullopt,
         {delivered(unstored.notifications[0])}},
        {"a login names the account", Route::runner, login, std::nullopt, std::nullopt, std::nullopt, "Ann", {}},
        {"a logout forgets it",
         Route::runner,
         report(JobKind::logout, JobOrigin::user),
         std::nullopt,
         "Ann",
         std::nullopt,
         std::nullopt,
         {}},
        {"a failed login leaves it",
         Route::runner,
         failedLogin,
         std::nullopt,
         "Ann",
         JobProblem(JobProblem::Kind::loginFailed).description(),
         "Ann",
         {}},
        {"a failed logout leaves it",
         Route::followUp,
         report(JobKind::logout, JobOrigin::user, JobProblem(JobProblem::Kind::locked)),
         std::nullopt,
         "Ann",
         JobProblem(JobProblem::Kind::locked).description(),
         "Ann",
         {}},
    };
    // The rows share one model and one log. Message and nickname are set anew for each, so a row
    // doesn't depend on what the one before it left there.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        model->message.set(row.messageBefore);
        model->nickname.set(row.nicknameBefore);
        const std::size_t before = seams.log->count("deliver");
        fold(row.route, row.folded);
        EXPECT_EQ(model->message.get(), row.message);
        EXPECT_EQ(model->nickname.get(), row.nickname);
        // Compares the whole list, so a notice posted twice or in the wrong order fails as well as
        // a missing one.
        EXPECT_EQ(deliveriesAfter(before), row.deliveries);
    }
}

// A sync reloads the list only while it is visible, deleting and unqueueing reload it even when
// hidden, and an edit leaves it alone. The open page is loaded again in all five rows.
TEST_F(AppModelJobs, AReportReloadsTheListItsJobMayHaveChangedThenThePage) {
    add("2025-03-14_0930", "a1");
    // A page has to be open, as the loop waits for its load as the sign that a row is finished.
    open("a1");
    struct Case {
        JobKind kind;
        bool visible;
        bool list;
    };
    const Case cases[] = {
        {JobKind::sync, false, false},
        {JobKind::sync, true, true},
        {JobKind::deleteRecordings, false, true},
        {JobKind::unqueue, false, true},
        {JobKind::editRecording, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(jobKindTable.toRaw(row.kind)) + (row.visible ? ", visible" : ", hidden"));
        model->recordingsVisible = row.visible;
        // `before` counts both kinds of load and marks where this row's calls begin; `pages`
        // counts page loads alone and serves the wait.
        const std::size_t before = seams.log->only({"listLoad", "detailLoad"}).size();
        const std::size_t pages = seams.log->count("detailLoad");
        fold(Route::followUp, report(row.kind, JobOrigin::user));
        // fold() returns once the snapshot is applied, which may be before the loads. The page
        // load is expected last, so when it is logged a list load belonging to the row is logged
        // too.
        ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("detailLoad") == pages + 1; }));
        std::vector<std::string> calls = seams.log->only({"listLoad", "detailLoad"});
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        const std::vector<std::string> expected =
            row.list ? std::vector<std::string>{"listLoad", "detailLoad"} : std::vector<std::string>{"detailLoad"};
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(AppModelJobs, TranscribingAgainLeavesANoteReadFromTheReloadedList) {
    add("2025-03-14_0930", "a1");
    open("a1");
    // Sets only the id and the state; the other fields keep their defaults.
    const auto row = [](std::string id, RecordingRow::State state) {
        RecordingRow made;
        made.id = std::move(id);
        made.state = state;
        return made;
    };
    using State = RecordingRow::State;
    // These rows stand in for the archive's in every reload of this test. The id \"gone\" is left
    // out on purpose, and a1 has the state none, which adds nothing to the note.
    listAnswer = {row("f1", State::failed), row("f2", State::failed), row("q1", State::queued), row("a1", State::none)};
    // Writes the change of the note into the same log as the loads, which is what lets their order
    // be compared.
    Observation noting =
        model->retranscribeNote.subscribe([log = seams.log](const std::optional<std::string>&) { log->add("note"); });
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        std::optional<JobProblem> problem;
        std::optional<std::string> note;
    };
    // The note sorts the ids by their state in the reloaded list, not by their order in the job:
    // q1, gone, f1 give first the failed f1, then the missing one, then the queued q1. A job that
    // failed still gets this count, f1 and f2 making 2, while a refusal gives no note even though
    // f1 is listed as failed.
    const Case cases[] = {
        {"one failed, one gone, one queued",
         {"q1", "gone", "f1"},
         std::nullopt,
         "1 recording could not be transcribed (failed); Retry in the menu tries again. 1 recording no longer has a "
         "transcript or audio. 1 recording stays queued and is transcribed by the next sync; “Remove from queue” "
         "takes it out."},
        {"two failed, the job with a problem of its own",
         {"f1", "f2", "a1"},
         JobProblem(JobProblem::Kind::failed),
         "2 recordings could not be transcribed (failed); Retry in the menu tries again."},
        {"all done", {"a1"}, std::nullopt, std::nullopt},
        {"refused as busy", {"f1"}, JobProblem::busy(JobKind::sync), std::nullopt},
        {"refused by the lock", {"f1"}, JobProblem(JobProblem::Kind::locked), std::nullopt},
        {"cancelled",
         {"f1"},
         JobProblem(JobProblem::Kind::cancelled),
         "Cancelled; the recordings not finished were not transcribed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An old note is put in so that the rows expecting none prove it was removed. This has to
        // come before the log is measured, as setting the value reaches the subscriber too.
        model->retranscribeNote.set("the last note");
        // No command was given on this route, so the ids the report is about are filled in by
        // hand.
        model->retranscribeIDs = c.ids;
        const std::size_t before = seams.log->only({"listLoad", "note", "detailLoad"}).size();
        const std::size_t pages = seams.log->count("detailLoad");
        fold(Route::followUp, report(JobKind::retranscribe, JobOrigin::user, c.problem));
        ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("detailLoad") == pages + 1; }));
        EXPECT_EQ(model->retranscribeNote.get(), c.note);
        std::vector<std::string> calls = seams.log->only({"listLoad", "note", "detailLoad"});
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        // The order is the point: the note is worked out from the reloaded rows, so it must come
        // after the list load, and the page follows last.
        EXPECT_EQ(calls, (std::vector<std::string>{"listLoad", "note", "detailLoad"}));
    }
}

// The first step starts a wait and later steps join it, so a run of quick steps costs one list
// load. The test moves the clock by hand to pin down the exact moment.
TEST_F(AppModelJobs, PassStepsReloadTheVisibleListQuietlyOnceAWhileAfter) {
    model->recordingsVisible = true;
    bool everLoading = false;
    // Remembers whether the flag was ever raised; looking at it only at the end would miss a
    // loading state that came and went.
    Observation flag = model->recordingsLoading.subscribe([&](const bool& now) { everLoading = everLoading || now; });
    // A step without an id stands between recordings, and only such steps lead to a reload of the
    // list.
    const auto step = [](std::optional<std::string> id, int done, int total = 10) {
        return JobProgress{JobKind::sync,
                           PassProgress{JobPhase::transcribing, std::move(id), done, total, std::nullopt}, false};
    };
    // Waits until the model holds the value sent, so each step has been taken in before the clock
    // moves or the next one follows.
    const auto send = [&](std::optional<JobProgress> sent) {
        seams.coordinator->progressChannel.send(sent);
        ASSERT_TRUE(executor.runUntil([&] { return model->progress.get() == sent; }));
    };
    const auto listLoads = [&] { return seams.log->count("listLoad"); };

    send(step(std::nullopt, 1));
    executor.advance(40ms);
    send(step(std::nullopt, 2));
    executor.advance(40ms);
    send(step(std::nullopt, 3));
    // Three steps at 0, 40 and 80 ms have left a single delayed task.
    EXPECT_EQ(executor.delayedCount(), 1u);
    // 80 ms of the wait are already gone, so this stops 1 ns short of the delay as counted from
    // the first step. Had the later steps restarted the wait, the load would come 80 ms after the
    // moment checked here.
    executor.advance(AppModel::progressReloadDelay - 80ms - 1ns);
    EXPECT_EQ(listLoads(), 0u);
    executor.advance(1ns);
    ASSERT_TRUE(executor.runUntil([&] { return model->recordingsLoadedAt.get().has_value(); }));
    EXPECT_EQ(listLoads(), 1u);
    // The pending reload must be emptied once it has run, or later steps would take it for one
    // still waiting.
    EXPECT_FALSE(model->progressReload.has_value());

    // Steps on one recording never reload the list, nor does a step like the one that last did.
    send(step("a1", 4));
    // Has the same done count, 3, as the step that last led to a reload. The total of 11 instead
    // of 10 makes it a different value, yet not a reason to reload.
    send(step(std::nullopt, 3, 11));
    EXPECT_EQ(executor.delayedCount(), 0u);

    // Once the job ended, the same step schedules anew.
    send(std::nullopt);
    send(step(std::nullopt, 1));
    EXPECT_EQ(executor.delayedCount(), 1u);
    executor.advance(AppModel::progressReloadDelay);
    ASSERT_TRUE(executor.runUntil([&] { return listLoads() == 2; }));

    // The pane hidden by the time the wait ends: nothing loads, and the next step may schedule again.
    send(step(std::nullopt, 2));
    // Hidden only after the reload was scheduled, so this tests the look at visibility when the
    // wait ends, not the one when it starts.
    model->recordingsVisible = false;
    executor.advance(AppModel::progressReloadDelay);
    // Nothing is expected to happen, so there is no condition to wait for; the executor is simply
    // let run out before the counts are checked.
    settle();
    EXPECT_EQ(listLoads(), 2u);
    EXPECT_FALSE(model->progressReload.has_value());
    EXPECT_FALSE(everLoading);
}

// Every trigger of the sync timer, the run at launch included, is a background sync.
TEST_F(AppModelJobs, EachScheduledRunOfTheServicesIsABackgroundSync) {
    for (const Scheduler::Trigger trigger :
         {Scheduler::Trigger::start, Scheduler::Trigger::interval, Scheduler::Trigger::wake}) {
        // Each run is brought to its end before the next trigger.
        complete(model->services().onScheduledRun(trigger));
    }
    // Compares the logged arguments as well, so a trigger that asked for a full sync or for a
    // user's one would fail.
    EXPECT_EQ(seams.log->only({"sync"}), std::vector<std::string>(3, "sync(full: false, origin: background)"));
}

TEST_F(AppModelJobs, AScheduledSyncThatFindsAJobRunningIsOnlyLogged) {
    model->message.set("X");
    // The refresh reads a snapshot, so an unchanged count later shows that the busy refusal caused
    // no refresh.
    const std::size_t snapshots = seams.log->count("snapshot");
    seams.coordinator->jobProblem = JobProblem::busy(JobKind::retranscribe);
    complete(model->scheduledSync());
    EXPECT_EQ(model->message.get(), "X");
    EXPECT_EQ(seams.log->count("snapshot"), snapshots);
    EXPECT_EQ(seams.log->count("deliver"), 0u);
    EXPECT_EQ(logs.lines("app").back(), "scheduled sync skipped: a job is running");
    // The sync was asked for once, so the skip follows from the coordinator's refusal and not from
    // a check made before the call.
    EXPECT_EQ(seams.log->only({"sync"}), std::vector<std::string>{"sync(full: false, origin: background)"});

    // Any other refusal is shown, and the message is never cleared first.
    seams.coordinator->jobProblem = JobProblem(JobProblem::Kind::locked);
    complete(model->scheduledSync());
    EXPECT_EQ(model->message.get(), JobProblem(JobProblem::Kind::locked).description());
    // Unlike the busy refusal, this one is followed by a refresh, hence exactly one more snapshot.
    EXPECT_EQ(seams.log->count("snapshot"), snapshots + 1);
}

// "Another job is running" answers the job that ran when the command came:
// it goes when that job ends, and is never shown once it has ended. It
// stayed under "Everything is up to date" until the next job began.
TEST_F(AppModelJobs, TheLineThatAJobIsRunningGoesWhenThatJobEnds) {
    const std::string busy = JobProblem::busy(JobKind::sync).description();
    // Returns once the model itself has the new value, as the lines that follow depend on the
    // model knowing which job runs.
    const auto runningBecomes = [&](std::optional<JobKind> kind) {
        seams.coordinator->runningJobsChannel.send(kind);
        ASSERT_TRUE(executor.runUntil([&] { return model->running.get() == kind; }));
    };
    // Gives back the outcome instead of asserting, so that a timeout ends the test and not merely
    // the lambda.
    const auto refreshed = [&] {
        return executor.runUntil(
            [&] { return model->snapshot.get() && model->snapshot.get()->takenAt == Timestamp(mark, 0); });
    };

    // Refused while the sync runs: shown until that sync ends.
    runningBecomes(JobKind::sync);
    // Stays in force for the next syncNow() too, which is why the second part doesn't set it
    // again.
    seams.coordinator->jobProblem = JobProblem::busy(JobKind::sync);
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    model->syncNow();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(model->message.get(), busy);
    runningBecomes(std::nullopt);
    EXPECT_EQ(model->message.get(), std::nullopt);

    // A line given after the refusal is not the refusal's: it stays.
    runningBecomes(JobKind::sync);
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    model->syncNow();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(model->message.get(), busy);
    // Takes the place of the busy line while the sync still runs. When the job ends the model may
    // take away only its own refusal, so X has to survive.
    model->message.set("X");
    runningBecomes(std::nullopt);
    EXPECT_EQ(model->message.get(), "X");

    // Refused by a sync that ended before the refusal came back: never shown.
    runningBecomes(JobKind::sync);
    // Keeps the refusal back, so that the end of the running job can reach the model first.
    seams.coordinator->hold("sync");
    model->syncNow();
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    runningBecomes(std::nullopt);
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    // The refusal arrives now, with nothing running any more. Waiting for the refresh first makes
    // sure the report was folded in before the message is found empty.
    ASSERT_TRUE(
        seams.coordinator->release("sync", report(JobKind::sync, JobOrigin::user, JobProblem::busy(JobKind::sync))));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(model->message.get(), std::nullopt);
}

TEST_F(AppModelJobs, AStepThatLeavesTheOpenRecordingReloadsItsPage) {
    add("2025-03-14_0930", "a1");
    open("a1");
    const auto step = [](std::optional<std::string> id, int done) {
        return JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, std::move(id), done, 3, std::nullopt},
                           false};
    };
    const auto send = [&](std::optional<JobProgress> sent) {
        seams.coordinator->progressChannel.send(sent);
        ASSERT_TRUE(executor.runUntil([&] { return model->progress.get() == sent; }));
    };
    // Every load of the page raises the counter: the opening's made it 1.
    ASSERT_EQ(model->detailGeneration, 1);
    // The second, equal step shows that staying on a1 is no reason to load: the counter is still 1
    // after both.
    send(step("a1", 1));
    send(step("a1", 1));
    settle();
    EXPECT_EQ(model->detailGeneration, 1);
    // Going from a1 to b2 means the pass has left a1, whose page is open, so the page loads again
    // and the counter goes from 1 to 2.
    send(step("b2", 2));
    ASSERT_TRUE(executor.runUntil([&] { return model->detailGeneration == 2; }));
    // Leaving another recording is not this page's business.
    send(std::nullopt);
    settle();
    EXPECT_EQ(model->detailGeneration, 2);
    // The reload is of the page that was open; the step's b2 doesn't replace it.
    EXPECT_EQ(model->detail.get()->id, "a1");
}

TEST_F(AppModelJobs, NotificationAnswersWithACoordinator) {
    using Response = NotificationResponse;
    struct Case {
        const char* name;
        Response response;
        std::vector<std::string> calls;  // jobs started and windows opened
        std::optional<std::string> message;
    };
    // Starting a job clears the message, so the first two rows expect none, while opening the
    // window or putting the notice off leaves X.
    const Case cases[] = {
        {"log in", {NotificationAction::logIn}, {"login"}, std::nullopt},
        {"retry", {NotificationAction::retry}, {"retryFailed(origin: user)"}, std::nullopt},
        {"later", {NotificationAction::later}, {}, "X"},
        {"open", {NotificationAction::openApp}, {"openWindow(main)"}, "X"},
        {"the notification itself", {Response::Opened{}}, {"openWindow(main)"}, "X"},
        {"dismissed", {Response::Dismissed{}}, {}, "X"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        model->message.set("X");
        // Starts on a pane other than the overview, so that a switch to it can be told from no
        // change.
        model->pane.set(MainPane::settings);
        const std::vector<std::string> before = seams.log->only({"login", "retryFailed", "openWindow"});
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        seams.notifications->onResponse(row.response);
        // Checked before the executor runs again, so the message has to be cleared within the
        // response itself and not later by the job.
        EXPECT_EQ(model->message.get(), row.message);
        // Only the rows that start a job bring a refresh; for the others the snapshot time would
        // never arrive and the wait would fail.
        if (!row.calls.empty() && row.calls[0] != "openWindow(main)") {
            ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
        }
        std::vector<std::string> after = seams.log->only({"login", "retryFailed", "openWindow"});
        after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size()));
        EXPECT_EQ(after, row.calls);
        EXPECT_EQ(model->pane.get(),
                  row.calls == std::vector<std::string>{"openWindow(main)"} ? MainPane::overview : MainPane::settings);
    }
}

// With settings that can't be parsed, the model comes up without what it needs for jobs. Answers
// that would start one are dropped without a message, while those that open the window still work.
TEST(AppModelWithoutSettings, NotificationAnswersStartNoJobButStillOpenTheWindow) {
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    // Has to be written before the model is made, as startup reads it. The braces are left open so
    // that parsing fails.
    test::writeFile(temp / "app" / "settings.json", "{ not json");
    // Both paths in the environment lead into the temporary folder, so neither the home folder nor
    // the app folder of the machine is used.
    AppModel model({{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}},
                   seams.make(&executor));
    ASSERT_TRUE(executor.runUntil([&] { return model.startup().isDone(); }));
    model.openWindowAction = seams.windowOpener();
    model.message.set("X");
    for (const NotificationResponse& response :
         {NotificationResponse{NotificationAction::logIn}, NotificationResponse{NotificationAction::retry},
          NotificationResponse{NotificationAction::later}, NotificationResponse{NotificationResponse::Dismissed{}}}) {
        seams.notifications->onResponse(response);
    }
    // Lets work queued by the answers come to light before the test claims that there was none.
    executor.runPending();
    EXPECT_EQ(model.message.get(), "X");
    EXPECT_EQ(seams.log->count("openWindow"), 0u);
    seams.notifications->onResponse(NotificationResponse{NotificationAction::openApp});
    seams.notifications->onResponse(NotificationResponse{NotificationResponse::Opened{}});
    EXPECT_EQ(seams.log->count("openWindow"), 2u);

    // Nor does any other way to a job, and the status is never read.
    spawn(executor, model.scheduledSync());
    spawn(executor, model.refresh());
    executor.runPending();
    EXPECT_EQ(model.message.get(), "X");
    // scheduledSync() and refresh() both ran without settings, and neither filled in a snapshot.
    EXPECT_FALSE(model.snapshot.get().has_value());
}

TEST_F(AppModelJobs, TheIconShowsARecordingFirstThenAJobThenWarnings) {
    // The two warnings are alike but for the fourth value, so the icon's choice between attention
    // and idle rests on that flag alone.
    const Warning attention{WarningKind::notLoggedIn, "Log in", WarningAction::logIn, true, std::nullopt};
    const Warning quiet{WarningKind::notLoggedIn, "Log in", WarningAction::logIn, false, std::nullopt};
    struct Case {
        bool recording;
        bool job;
        std::vector<Warning> warnings;
        IconState icon;
    };
    // The upper rows keep the lower conditions true as well, which proves the order and not just
    // each icon: with a recording, a job and a warning at once, the recording wins.
    const Case cases[] = {
        {true, true, {attention}, IconState::recording},
        {false, true, {attention}, IconState::working},
        {false, false, {quiet, attention}, IconState::attention},
        {false, false, {quiet}, IconState::idle},
        {false, false, {}, IconState::idle},
    };
    for (const Case& row : cases) {
        RecordingSession session;
        // A paused session counts as a recording too.
        if (row.recording) session.state = RecordingSession::Paused{};
        seams.recorder->sessionValue.set(session);
        model->running.set(row.job ? std::optional(JobKind::sync) : std::nullopt);
        model->warnings.set(row.warnings);
        EXPECT_EQ(model->iconState(), row.icon);
    }
}

// Progress counts only when it belongs to the job that runs. Otherwise the text is the one for
// that job without a step, and a stop asked of another job isn't carried over.
TEST_F(AppModelJobs, PassProgressAndTheStopFollowTheRunningKind) {
    const JobProgress transcribing{JobKind::sync, PassProgress{JobPhase::transcribing, "a1", 2, 5, std::nullopt}, true};
    const JobProgress ofAnother{JobKind::transcription, std::nullopt, true};
    struct Case {
        const char* name;
        std::optional<JobKind> running;
        std::optional<JobProgress> progress;
        std::optional<ProgressText> text;
        bool stopPending;
    };
    // In the fourth row a sync runs while the progress is of a transcription with its stop set:
    // the text is that of a sync with no step and the stop reads false. In the first row progress
    // is left over with nothing running, and both results are empty. A login has no text, as it
    // isn't a pass.
    const Case cases[] = {
        {"nothing runs", std::nullopt, transcribing, std::nullopt, false},
        {"not a pass", JobKind::login, JobProgress{JobKind::login, std::nullopt, false}, std::nullopt, false},
        {"a pass with its progress", JobKind::sync, transcribing, ProgressText::of(transcribing), true},
        {"a pass with the progress of another kind", JobKind::sync, ofAnother,
         ProgressText::of(JobProgress{JobKind::sync, std::nullopt, false}), false},
        {"a pass before its first step", JobKind::regenerateSummary, std::nullopt,
         ProgressText::of(JobProgress{JobKind::regenerateSummary, std::nullopt, false}), false},
        {"a stop not asked for", JobKind::transcription, JobProgress{JobKind::transcription, std::nullopt, false},
         ProgressText::of(JobProgress{JobKind::transcription, std::nullopt, false}), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        model->running.set(row.running);
        model->progress.set(row.progress);
        EXPECT_EQ(model->passProgress(), row.text);
        EXPECT_EQ(model->stopPending(), row.stopPending);
    }
}

TEST_F(AppModelJobs, TheMainWindowOpensOnceItsActionIsThere) {
    // Without the action the request can't be carried out, so it has to be remembered as pending;
    // no window is logged. Passing no pane keeps the one already chosen.
    model->openWindowAction = nullptr;
    model->pane.set(MainPane::recordings);
    model->openMain(std::nullopt);
    EXPECT_TRUE(model->openMainPending);
    EXPECT_EQ(model->pane.get(), MainPane::recordings);
    EXPECT_EQ(seams.log->count("openWindow"), 0u);
}

TEST_F(AppModelJobs, ClosingTheMainWindowDropsThePageTheDraftTheKeysAndTheLists) {
    add("2025-03-14_0930", "a1");
    open("a1");
    // Loads the rows now, because the end of the test checks that closing keeps them.
    complete(model->loadRecordings(false));
    const std::vector<RecordingRow> rows = model->recordings.get();
    ASSERT_EQ(rows.size(), 1u);
    model->pane.set(MainPane::recordings);
    model->settingsDraft.set(SettingsDraft(Settings()));
    model->editingModelKeys.set({ModelProvider::openai});
    model->keyFieldRequest.set(ModelProvider::openai);
    const ModelListKey openai{ModelProvider::openai, ModelCapability::text};
    const ModelListKey local{ModelProvider::local, ModelCapability::text};
    model->modelLists.set(
        {{openai, ModelListState{ModelListState::Loaded{}}}, {local, ModelListState{ModelListState::Loading{}}}});
    // One list has a counter at 3 and the other has no entry at all, so both the raising and the
    // first creation are covered below.
    model->modelListGeneration[openai] = 3;
    const std::int64_t generation = model->detailGeneration;
    const std::size_t calls = seams.log->calls().size();

    model->mainWindowClosed();
    const std::vector<std::string> log = seams.log->calls();
    // Makes sure both entries read by index below exist.
    ASSERT_GT(log.size(), calls + 1);
    // The player stops: it pauses the engine and clears it.
    EXPECT_EQ(log[calls], "pause");
    EXPECT_EQ(log[calls + 1], "clear");
    // Raising the counter is what makes a page load still under way out of date, so its result
    // can't fill the closed page again.
    EXPECT_EQ(model->detailGeneration, generation + 1);
    EXPECT_FALSE(model->openRecordingID.get().has_value());
    EXPECT_FALSE(model->detail.get().has_value());
    EXPECT_EQ(model->settingsDraft.get(), SettingsDraft());
    EXPECT_TRUE(model->editingModelKeys.get().empty());
    EXPECT_FALSE(model->keyFieldRequest.get().has_value());
    EXPECT_TRUE(model->modelLists.get().empty());
    // From 3 to 4 for the loaded list; the loading one starts from no entry, counts as 0 and
    // becomes 1.
    EXPECT_EQ(model->modelListGeneration[openai], 4);
    EXPECT_EQ(model->modelListGeneration[local], 1);
    // The chosen pane and the loaded rows outlive the window, unlike the page, the draft and the
    // keys.
    EXPECT_EQ(model->pane.get(), MainPane::recordings);
    EXPECT_EQ(model->recordings.get(), rows);
}

TEST_F(AppModelJobs, APageLoadInFlightWhenTheWindowClosesIsDropped) {
    add("2025-03-14_0930", "a1");
    // The model made in SetUp goes first, so it isn't left working on the seams that are replaced
    // next.
    model.reset();
    // Keeps the page load back until release(), then runs the real one, so the dropped result is a
    // page that would otherwise have been shown.
    test::HeldCalls<LocalRecordingDetail(const Config&, const std::string&)> held(
        [](const Config& config, const std::string& id) {
            return LocalRecordingDetail::load(config, id, TimeZone::utc());
        });
    seams = test::FakeSeams();
    AppSeams bundle = given();
    bundle.loadRecordingDetail = held.function();
    make(std::move(bundle));
    model->openRecording("a1");
    // The load must have started before the window closes; closing earlier would test a load that
    // never began.
    ASSERT_TRUE(executor.runUntil([&] { return held.calls() == 1; }));
    model->mainWindowClosed();
    held.release(0);
    settle();
    EXPECT_FALSE(model->openRecordingID.get().has_value());
    EXPECT_FALSE(model->detail.get().has_value());
}

// Two refreshes are answered in reverse order, and the late answer of the first must not overwrite
// that of the second.
TEST_F(AppModelJobs, OfOverlappingRefreshesTheNewerPictureStays) {
    seams.coordinator->hold("snapshot");
    auto older = spawn(executor, model->refresh());
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    auto newer = spawn(executor, model->refresh());
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 2; }));

    Snapshot newPicture = seams.coordinator->snapshotAnswer;
    newPicture.takenAt = Timestamp(2'000'000'000, 0);
    Snapshot oldPicture = seams.coordinator->snapshotAnswer;
    oldPicture.takenAt = Timestamp(1'900'000'000, 0);
    // Answers the second request first. The one after it then answers the first request, the only
    // one still held.
    ASSERT_TRUE(seams.coordinator->releaseNewest("snapshot", newPicture));
    ASSERT_TRUE(executor.runUntil([&] { return newer.isDone(); }));
    ASSERT_TRUE(seams.coordinator->releaseNewest("snapshot", oldPicture));
    ASSERT_TRUE(executor.runUntil([&] { return older.isDone(); }));
    EXPECT_EQ(model->snapshot.get()->takenAt, newPicture.takenAt);

    // In their order, each applies.
    auto next = spawn(executor, model->refresh());
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    // This picture bears 1,900,000,000 while the model shows 2,000,000,000, and it is applied all
    // the same: what counts is the order in which the refreshes began, not the time in the
    // snapshot.
    ASSERT_TRUE(seams.coordinator->release("snapshot", oldPicture));
    ASSERT_TRUE(executor.runUntil([&] { return next.isDone(); }));
    EXPECT_EQ(model->snapshot.get()->takenAt, oldPicture.takenAt);
}

TEST_F(AppModelJobs, ARefreshClosesTheKeyFieldsAndDropsTheListsOfProvidersNotReady) {
    // A readable key makes openai ready and an unreadable one leaves anthropic not ready.
    // elevenlabs has no entry and isn't ready either, while local keeps its list without a key.
    seams.coordinator->snapshotAnswer.modelKeys = {{ModelProvider::openai, KeyPresence::file},
                                                   {ModelProvider::anthropic, KeyPresence::unreadable}};
    const ModelListKey openai{ModelProvider::openai, ModelCapability::text};
    const ModelListKey anthropic{ModelProvider::anthropic, ModelCapability::text};
    const ModelListKey elevenlabs{ModelProvider::elevenlabs, ModelCapability::speech};
    const ModelListKey local{ModelProvider::local, ModelCapability::text};
    const ModelListState held{ModelListState::Loaded{}};
    model->modelLists.set({{openai, held}, {anthropic, held}, {elevenlabs, held}, {local, held}});
    model->editingModelKeys.set({ModelProvider::openai, ModelProvider::anthropic});
    int notified = 0;
    Observation watching = model->editingModelKeys.subscribe([&](const std::set<ModelProvider>&) { ++notified; });

    complete(model->refresh());
    EXPECT_EQ(model->editingModelKeys.get(), std::set<ModelProvider>{ModelProvider::openai});
    EXPECT_EQ(model->modelLists.get(), (std::map<ModelListKey, ModelListState>{{openai, held}, {local, held}}));
    // Dropping a list raises its counter from nothing to 1, as closing the window does.
    EXPECT_EQ(model->modelListGeneration[anthropic], 1);
    EXPECT_EQ(model->modelListGeneration[elevenlabs], 1);
    // Uses count() because the index operator would add an entry of 0 and hide whether the model
    // had made one.
    EXPECT_EQ(model->modelListGeneration.count(openai), 0u);
    // Once for each provider not ready, whether or not its field was open.
    EXPECT_EQ(notified, 3);
}

}  // namespace
}  // namespace ruvel
