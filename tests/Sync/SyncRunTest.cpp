/*
 * Drives SyncRun::run against a fake Plaud server, an archive on disk and a state file, with
 * transcription and refine replaced by counting stubs. A test sets up tokens, published recordings
 * and scripted replies, calls run(), then checks the result, the saved AppState, the log and the
 * counters. The sequence is download pass, transcription, refine, then recording the run. An ended
 * session, a full disk, a stop or a cancel cuts it short, and a dry run or a cancel leaves
 * last_run unwritten. Notifications come from background runs only.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Config/Config.h"
#include "State/StateStore.h"
#include "Support/FileSizeLimit.h"
#include "Support/LogCapture.h"
#include "Sync/SyncRun.h"
#include "SyncFixture.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::FakePlaud;
using test::ScriptedReply;
using Remote = test::SyncFixture::Remote;
using Counts = std::map<std::string, std::int64_t>;

// Holds the inputs of a run as members, so a test changes a member and calls run() again. Tokens,
// state file and counters carry over between the runs of one test, and several tests rely on that.
class SyncRunTest : public ::testing::Test, protected test::SyncFixture {
protected:
    test::LogCapture log;
    // makeConfig() reads the fixture's members, which exist by now because base classes are
    // constructed first. state takes its path from config, so config has to be declared before it.
    Config config = makeConfig();
    StateStore state{config.paths.state()};
    std::atomic<int> transcriptionCalls{0};
    std::atomic<int> refineCalls{0};
    // Empty means that the stub returns no summary, which is enough where only the number of calls
    // matters.
    std::optional<TranscriptionPhaseSummary> transcriptionAnswer;
    std::optional<RefinePhaseSummary> refineAnswer;
    // Runs inside the transcription stub, so a test can change the state or ask for a stop between
    // the download pass and refine.
    std::function<void()> duringTranscription = [] {};
    std::optional<Trash> trash;
    ProgressReporter progress = ProgressReporter::none();
    StopRequest stop = StopRequest::none();

    Config makeConfig() {
        Config c = Config::defaults(dir.path(), dir / "app");
        c.apiBase = plaud.apiBase();
        c.paths.archive = archive.root();
        c.settings.requestDelayMs = 0;
        return c;
    }

    // The lambda reads the hook and the answer through this when it is called, so they count as
    // they stand at that moment. The Outcome is ignored.
    SyncRun::TranscriptionPhase transcription() {
        return [this](Outcome) {
            ++transcriptionCalls;
            duringTranscription();
            return transcriptionAnswer;
        };
    }
    SyncRun::RefinePhase refine() {
        return [this](Outcome) {
            ++refineCalls;
            return refineAnswer;
        };
    }

    // The clock is fixed at now(), so times can be compared exactly. A default stop_token has no
    // source and can never report a cancel.
    SyncRunResult run(bool background, SyncOptions options = {}, std::stop_token cancel = {}) {
        return SyncRun::run(config, api, storage, options, WallClock::fixed(now()), SyncFixture::options(now()),
                            TimeZone::utc(), background, transcription(), refine(), trash, progress, stop, cancel);
    }
    void logIn() { store().save(freshTokens()); }
    // Compares whole lines, so a part of the message does not match.
    bool logged(const std::string& line) const {
        auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static Remote withAudio(const std::string& id) {
        Remote remote{id};
        remote.audioName = id + ".ogg";
        remote.audio = {"audio of " + id, {}};
        return remote;
    }
};

// Without a token file the user never logged in, or logged out: no session
// ended, and nothing is announced; the run records the state as any other.
TEST_F(SyncRunTest, WithoutTokensABackgroundRunAnnouncesNoExpiredSession) {
    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::notAuthenticated);
    EXPECT_EQ(result.error, "not authenticated; log in to Plaud");
    EXPECT_FALSE(result.report);
    EXPECT_TRUE(result.notifications.empty());
    EXPECT_FALSE(result.notifyNotAuthenticated);
    // Neither counter goes below zero, so a zero sum means that neither phase ran.
    EXPECT_EQ(transcriptionCalls + refineCalls, 0);
    EXPECT_TRUE(plaud.requests().empty());

    AppState saved = state.load();
    // The flag is set although nothing was announced.
    EXPECT_TRUE(saved.authNotificationSent);
    ASSERT_TRUE(saved.lastRun);
    EXPECT_EQ(saved.lastRun->exitCode, 2);
    EXPECT_TRUE(saved.lastRun->counts.empty());
    EXPECT_TRUE(saved.lastRun->failures.empty());
    EXPECT_EQ(saved.lastRun->error, "not authenticated; log in to Plaud");
    EXPECT_EQ(result.summary, saved.lastRun);
    // Looks at the raw text to see that empty counts are written as {} and not left out.
    const std::string text = test::readFile(config.paths.state());
    EXPECT_NE(text.find("\"counts\": {}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"exit_code\": 2"), std::string::npos) << text;
    EXPECT_TRUE(logged("sync finished with exit code 2"));

    SyncRunResult second = run(true);
    EXPECT_TRUE(second.notifications.empty());
    EXPECT_FALSE(second.notifyNotAuthenticated);
    EXPECT_EQ(second.outcome, Outcome::notAuthenticated);
}

// A session Plaud no longer refreshes has ended: the first background run
// that finds it so announces it, once.
TEST_F(SyncRunTest, ABackgroundRunAnnouncesAnEndedSessionOnce) {
    // The server now accepts a different token, so the one logIn() saves is refused; the scripted
    // 401 to the refresh then ends the session.
    plaud.acceptAccessToken("another");
    logIn();
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(401));
    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::notAuthenticated);
    EXPECT_EQ(result.notifications, (std::vector<NotificationKind>{{NotificationKind::SessionExpired{}}}));
    EXPECT_TRUE(result.notifyNotAuthenticated);
    EXPECT_TRUE(state.load().authNotificationSent);
    EXPECT_EQ(state.load().lastRun->exitCode, 2);

    // Saves tokens again so that the second run has a session to lose as well. It stays quiet
    // because the first run left authNotificationSent set.
    logIn();
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(401));
    SyncRunResult second = run(true);
    EXPECT_EQ(second.outcome, Outcome::notAuthenticated);
    EXPECT_TRUE(second.notifications.empty());
    EXPECT_FALSE(second.notifyNotAuthenticated);
}

TEST_F(SyncRunTest, ARunTheUserStartedRecordsButNeverNotifies) {
    SyncRunResult result = run(false);
    EXPECT_TRUE(result.notifications.empty());
    EXPECT_FALSE(result.notifyNotAuthenticated);
    AppState saved = state.load();
    // The flag stays false, so a run by the user does not use up the one announcement of a
    // background run.
    EXPECT_FALSE(saved.authNotificationSent);
    EXPECT_EQ(saved.lastRun->exitCode, 2);
}

TEST_F(SyncRunTest, ASuccessfulRunKeepsTheSessionFlag) {
    // Runs without tokens just to set the flag, which the successful run must then leave alone.
    run(true);
    logIn();
    publish({withAudio("r1")});
    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::success);
    EXPECT_TRUE(state.load().authNotificationSent);
    EXPECT_EQ(transcriptionCalls, 1);
    EXPECT_EQ(refineCalls, 1);
    // download counts the planned action, changed the recording that was really stored; where the
    // pass is cut short, as in tests below, only the first appears.
    EXPECT_EQ(state.load().lastRun->counts, (Counts{{"download", 1}, {"changed", 1}}));
}

TEST_F(SyncRunTest, AnUnreadableTokenFileFailsTheDownloadButNotThePhases) {
    // A broken token file is not treated like a missing one: the outcome is failure with exit code
    // 1, not notAuthenticated with 2.
    test::writeFile(store().url(), "{not json");
    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::failure);
    ASSERT_TRUE(result.error);
    // rfind at position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(result.error->rfind("cannot read tokens: ", 0), 0u) << *result.error;
    EXPECT_EQ(transcriptionCalls, 1);
    EXPECT_EQ(refineCalls, 1);
    EXPECT_EQ(state.load().lastRun->exitCode, 1);
    EXPECT_TRUE(result.notifications.empty());
}

TEST_F(SyncRunTest, ASessionEndingDuringThePassSkipsBothPhases) {
    logIn();
    publish({withAudio("r1")});
    // The listing succeeds, so the plan holds one download. The 401 comes with the request for r1,
    // and the refused refresh ends the session in the middle of the pass.
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r1", ScriptedReply::answer(401));
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(401));
    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::notAuthenticated);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(transcriptionCalls + refineCalls, 0);
    AppState saved = state.load();
    EXPECT_EQ(saved.lastRun->counts, (Counts{{"download", 1}}));
    EXPECT_FALSE(saved.lastRun->error);
    EXPECT_EQ(result.notifications.size(), 1u);
}

TEST_F(SyncRunTest, ADryRunWritesNothingButStillRunsThePhases) {
    logIn();
    publish({withAudio("r1")});
    SyncRunResult result = run(true, {false, true});
    EXPECT_EQ(result.outcome, Outcome::success);
    // A cancelled run has no summary either; the cancelled field tells the two apart.
    EXPECT_FALSE(result.summary);
    EXPECT_FALSE(result.cancelled);
    ASSERT_TRUE(result.report);
    EXPECT_EQ(result.report->counts, (Counts{{"download", 1}}));
    EXPECT_FALSE(fs::exists(config.paths.state()));
    EXPECT_FALSE(fs::exists(archive.root()));
    EXPECT_EQ(transcriptionCalls, 1);
    EXPECT_FALSE(logged("sync cancelled; last_run not written"));
    EXPECT_FALSE(logged("sync finished with exit code 0"));
    EXPECT_TRUE(logged("sync started (full: false, dry run: true)"));
}

TEST_F(SyncRunTest, AStopBeforeTheRunSkipsThePhasesAndIsRecorded) {
    logIn();
    publish({withAudio("r1")});
    // Answers true from the first question on, so the pass plans one download and carries out
    // none. The count of 1 below is the plan's.
    stop = StopRequest([] { return true; });
    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::success);
    EXPECT_EQ(transcriptionCalls + refineCalls, 0);
    EXPECT_EQ(state.load().lastRun->counts, (Counts{{"download", 1}}));
    EXPECT_FALSE(fs::exists(archive.root()));
}

TEST_F(SyncRunTest, ACancelledJobStartsNoPhaseAndKeepsTheLastRun) {
    // Leaves a last_run behind to compare with after the cancelled run.
    run(false);
    const auto previous = state.load().lastRun;
    logIn();
    publish({withAudio("r1")});
    std::stop_source cancel;
    // Cancels from within a progress report, so the cancel arrives while the pass is under way.
    progress = ProgressReporter([&](const PassProgress&) { cancel.request_stop(); });
    SyncRunResult result = run(true, {}, cancel.get_token());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.outcome, Outcome::failure);
    EXPECT_EQ(result.error, "cancelled");
    EXPECT_FALSE(result.summary);
    EXPECT_TRUE(result.notifications.empty());
    // Unlike the letter of the run's steps, no new transcription pass starts after a cancel.
    EXPECT_EQ(transcriptionCalls, 0);
    EXPECT_EQ(refineCalls, 0);
    EXPECT_EQ(state.load().lastRun, previous);
    EXPECT_TRUE(logged("sync cancelled; last_run not written"));
}

// The transcription pass may end without seeing a cancel or a stop that came
// while it ran (after its last recording, or with nothing to do): processing
// must not start all the same.
TEST_F(SyncRunTest, ACancelOrStopDuringTranscriptionStartsNoProcessing) {
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "cancel" : "stop");
        // The fixture lives through both rounds, so the counter has to start at zero again.
        refineCalls = 0;
        logIn();
        publish({});
        std::stop_source cancel;
        bool stopAsked = false;
        // This callable and the next hold references to the round's locals, so both are replaced
        // in each round before run() uses them.
        stop = StopRequest([&] { return stopAsked; });
        duringTranscription = [&] {
            if (byCancel) {
                cancel.request_stop();
            } else {
                stopAsked = true;
            }
        };
        // The pass report mentions no cancel, so the run has to ask the token and the stop request
        // itself before refine.
        transcriptionAnswer = TranscriptionPhaseSummary{{{"transcribed", 1}}, {}, std::nullopt, TranscribePassReport{}};
        const SyncRunResult result = run(true, {}, cancel.get_token());
        EXPECT_EQ(refineCalls, 0);
        // Both keep refine from starting, but only a cancel marks the result as cancelled.
        EXPECT_EQ(result.cancelled, byCancel);
    }
}

TEST_F(SyncRunTest, ACancelledTranscriptionPassEndsTheRunBeforeProcessing) {
    logIn();
    publish({});
    TranscribePassReport cancelledPass;
    // Here the report alone carries the cancel; the run gets a token that never fires.
    cancelledPass.cancelled = true;
    transcriptionAnswer = TranscriptionPhaseSummary{{{"transcribed", 1}}, {}, std::nullopt, cancelledPass};
    SyncRunResult result = run(true);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(refineCalls, 0);
    EXPECT_FALSE(fs::exists(config.paths.state()));

    // A summary without its pass never blocks processing.
    transcriptionAnswer->pass.reset();
    result = run(true);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(refineCalls, 1);
    // The empty listing adds no counts, so this one comes from the transcription summary.
    EXPECT_EQ(state.load().lastRun->counts, (Counts{{"transcribed", 1}}));
}

TEST_F(SyncRunTest, ARecordedRunForgetsDeletedIdsAndKeepsWhatThePhasesWrote) {
    logIn();
    publish({withAudio("listed")});
    // "listed" is still published and has to stay in deleted, or a later sync would download it
    // again. "gone" is not in the listing and can be dropped.
    state.update([&](AppState& s) { s.deleted = {{"listed", now()}, {"gone", now()}}; });
    // Writes to the state while the run is in progress. The final save must build on the file as
    // it then stands; writing back a copy loaded earlier would lose retranscribe.
    duringTranscription = [&] { state.update([](AppState& s) { s.transcription.retranscribe = {"x"}; }); };
    run(false);
    AppState saved = state.load();
    EXPECT_EQ(saved.deleted, (std::map<std::string, Timestamp>{{"listed", now()}}));
    EXPECT_EQ(saved.transcription.retranscribe, (std::vector<std::string>{"x"}));
    EXPECT_FALSE(fs::exists(archive.root()));
}

// A download that finds no room ends the sync: every recording after it
// would fail the same way, and a person met "3 recordings failed to download"
// instead of the full disk. Nothing is transcribed onto the full disk either.
TEST_F(SyncRunTest, TheFirstDownloadThatFindsTheDiskFullEndsTheSync) {
    logIn();
    std::vector<Remote> remotes;
    for (const char* id : {"r1", "r2", "r3"}) {
        Remote remote = withAudio(id);
        // 64 << 10 is 65,536 bytes, four times the 16,384 allowed below, so the first audio write
        // hits the limit.
        remote.audio.body = std::string(64 << 10, 'a');
        remotes.push_back(remote);
    }
    publish(remotes);
    // Files may grow to 16 KiB: the manifests and the state fit, no audio does.
    EXPECT_TRUE(test::withFileSizeLimit(16 << 10, [&] {
        // The result lives only inside the lambda, so its checks are folded into the bool it
        // returns. failures stays empty because a full disk ends the pass instead of counting
        // against one recording.
        const SyncRunResult result = run(true);
        return result.outcome == Outcome::failure && result.report && result.report->diskFull &&
               result.report->failures.empty() && transcriptionCalls == 0 && refineCalls == 0;
    }));
    // One download was tried; the other two were not, although last_run still counts the 3
    // planned.
    EXPECT_EQ(downloads(), 1u);
    const AppState saved = state.load();
    ASSERT_TRUE(saved.lastRun);
    EXPECT_EQ(saved.lastRun->exitCode, 1);
    EXPECT_TRUE(saved.lastRun->failures.empty());
    EXPECT_EQ(saved.lastRun->counts, (Counts{{"download", 3}}));
    // Going over the file size limit gives EFBIG, not ENOSPC, so the run has to treat this error
    // as a full disk too.
    EXPECT_EQ(saved.lastRun->error, "archive i/o: write failed: " + systemMessage(EFBIG));
    EXPECT_TRUE(archive.scan().recordings.empty());
}

TEST_F(SyncRunTest, TheTrashReachesThePassOnlyWithTheSettingOn) {
    logIn();
    publish({withAudio("r1"), withAudio("r2")});
    run(false);
    std::vector<fs::path> moved;
    // Notes the folder without moving it, so r2 stays in the archive.
    trash = Trash([&](const fs::path& folder) { moved.push_back(folder); });
    publish({withAudio("r1")});

    SyncRunResult result = run(false);
    // r1 is still listed, so the account is recognised, and r2 is the only loss: the setting alone
    // decides between mark and trash.
    EXPECT_EQ(result.report->counts, (Counts{{"skip", 1}, {"mark_removed", 1}}));
    EXPECT_TRUE(moved.empty());

    // Unmark, then with the setting on it goes to the Trash.
    LocalRecording r2 = archive.scan().recordings.at("r2");
    r2.manifest.removedFromCloudAt.reset();
    // The mark has to go from the manifest on disk, because a recording that is still marked gets
    // no removal action.
    Archive::writeManifest(r2.manifest, r2.dir);
    config.settings.trashRemovedRecordings = true;
    result = run(false);
    // trash_removed counts the planned action, trashed the folder handed over.
    EXPECT_EQ(result.report->counts, (Counts{{"skip", 1}, {"trash_removed", 1}, {"trashed", 1}}));
    EXPECT_EQ(moved, (std::vector<fs::path>{r2.dir}));
}

TEST_F(SyncRunTest, PhaseNoticesFollowTheSessionNoticeAndAreRemembered) {
    logIn();
    publish({});
    TranscribePassReport transcribed;
    transcribed.failedIDs = {"a", "b"};
    transcriptionAnswer = TranscriptionPhaseSummary{{}, {}, std::nullopt, transcribed};
    RefinePassReport refined;
    refined.paused = {{ModelProvider::anthropic, Pause::key}};
    refineAnswer = RefinePhaseSummary{{}, {}, "paused", refined};
    // The refine stub only returns a report, so the pause is put into the state by hand.
    state.update([](AppState& s) { s.processing.pause(ModelProvider::anthropic, Pause::key); });

    SyncRunResult result = run(true);
    EXPECT_EQ(result.outcome, Outcome::transcriptionIncomplete);
    // The session is intact, so only the two phase notices appear, transcription before refine;
    // the two failed ids make Failed{2}.
    EXPECT_EQ(result.notifications, (std::vector<NotificationKind>{
                                        {NotificationKind::Failed{2}},
                                        {NotificationKind::CleanupStopped{ModelProvider::anthropic, Pause::key}}}));
    AppState saved = state.load();
    EXPECT_EQ(saved.transcription.failuresAlerted, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(saved.processing.pauseNotified, (std::vector<ModelProvider>{ModelProvider::anthropic}));
    EXPECT_EQ(saved.lastRun->error, "transcription incomplete: paused");

    // The same failures and the same pause are already in failuresAlerted and pauseNotified, so
    // nothing is new.
    EXPECT_TRUE(run(true).notifications.empty());
    // The user's run neither notifies nor marks anything.
    transcribed.failedIDs = {"c"};
    transcriptionAnswer->pass = transcribed;
    EXPECT_TRUE(run(false).notifications.empty());
    EXPECT_EQ(state.load().transcription.failuresAlerted, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SyncRunTest, AFailedStateWriteIsLoggedAndTheResultStillCarriesEverything) {
    // A folder with content stands at the state file's path, so the write cannot succeed.
    fs::create_directories(config.paths.state() / "inside");
    // A session that ends in this run.
    plaud.acceptAccessToken("another");
    logIn();
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(401));
    SyncRunResult result = run(true);
    EXPECT_TRUE(result.summary);
    // The notice does not depend on the save: it is returned even though the flag that remembers
    // it could not be stored.
    EXPECT_EQ(result.notifications.size(), 1u);
    EXPECT_TRUE(logged("cannot write state.json: <private>"));
    EXPECT_TRUE(logged("sync finished with exit code 2"));
}

}  // namespace
}  // namespace ruvel
