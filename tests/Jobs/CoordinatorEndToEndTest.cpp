/*
 * Runs whole coordinator jobs against fake Plaud, ElevenLabs and local model servers, then checks
 * four things after them: the report, the folders on disk, state.json and the requests the fakes
 * saw. The first test is one long story in which a sync, a title edit, two new summaries, a
 * deletion and a second sync build on each other, so its steps cannot be reordered. The later
 * tests switch off processing, and some also transcription, to look at one step alone. Progress
 * and running-job channels keep what was sent until a test drains them, so a drain also sets the
 * starting point for the next check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "Jobs/LiveCoordinator.h"
#include "State/StateStore.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::FakeElevenLabs;
using test::FakePlaud;

// One line per change of job and phase: "sync downloading", "sync", or "-" for no job.
std::vector<std::string> phases(const std::vector<std::optional<JobProgress>>& updates) {
    // Neighbouring updates that give the same line are merged, so counts moving within a phase do
    // not show: downloading at 0 of 2 and then 1 of 2 gives one "sync downloading". A phase that
    // comes back after another one gets a new line.
    std::vector<std::string> lines;
    for (const auto& update : updates) {
        std::string line = "-";
        if (update) {
            line = std::string(jobKindTable.toRaw(update->kind));
            if (const auto phase = update->phase()) line += " " + std::string(jobPhaseTable.toRaw(*phase));
        }
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
    return lines;
}

std::string withoutFillers(std::string text) {
    // Searches from the start after each erase until no match is left, so "So um the budget"
    // becomes "So the budget". The match is on characters, not words, so scripted words other than
    // the filler should not begin with "um".
    for (std::size_t at; (at = text.find(" um")) != std::string::npos;) text.erase(at, 3);
    return text;
}

// Builds a new Archive for each call, so the tests see what is on disk and nothing the coordinator
// remembers. The result is a snapshot: after a job that renames or moves a folder, scan again
// before using a path.
std::map<std::string, LocalRecording> scanned(const fs::path& root) {
    return Archive(root, TimeZone::utc()).scan().recordings;
}

// Sets up two published recordings with a scripted transcript for each. The words "budget" and
// "roadmap" tell the two apart all the way through, from the transcript to the summary title and
// the folder name.
class CoordinatorEndToEnd : public test::LiveCoordinator {
protected:
    CoordinatorEndToEnd() {
        publish({{"r1", "2024-03-05T09:00:00Z"}, {"r2", "2024-03-06T10:30:00Z"}});
        // Oldest first.
        for (const auto& words : {std::vector<std::string>{"So", "um", "the", "budget", "is", "fine"},
                                  std::vector<std::string>{"We", "um", "planned", "the", "roadmap"}}) {
            // Scripted answers are handed out in the order they were queued, so this order has to
            // match the order of transcription. Swapped, r1 would get the roadmap text and the
            // folder names expected below would be wrong.
            elevenLabs.enqueue(FakeElevenLabs::Route::transcribe,
                               test::ScriptedReply::answer(200, FakeElevenLabs::transcriptAnswer(words),
                                                           {{"Content-Type", "application/json"}}));
        }
        summarising("Budget review\n\nThe budget is fine.", "Roadmap\n\nWe planned the roadmap.");
    }

    // Cleanup drops the fillers; the summary answer depends on what was said.
    void summarising(std::string budget, std::string roadmap) {
        // The texts are captured by value because the replier runs long after this call has
        // returned. Calling this method again puts new summary answers in place for later jobs.
        local.setReplier([budget, roadmap](const test::SeenGeneration& generation) {
            // A system prompt containing "@@" marks a cleanup request, which gets its own text
            // back without the fillers. Anything else is taken as a summary request and answered
            // by topic: a text with "budget" gets the first answer, any other the second.
            if (generation.system.find("@@") != std::string::npos) return withoutFillers(generation.user);
            return generation.user.find("budget") != std::string::npos ? budget : roadmap;
        });
    }
};

TEST_F(CoordinatorEndToEnd, SyncThenEditSummaryOnRequestAndDeletion) {
    const Config current = config();
    signIn(current);
    SyncCoordinator coordinator(current, deps());
    // A new coordinator first reports that no job is running. Taking that value out here lets the
    // check near the end list just the jobs this test starts.
    EXPECT_EQ(drain(coordinator.runningJobs()), std::vector<std::optional<JobKind>>{std::nullopt});
    drain(coordinator.progressUpdates());

    // The sync downloads, transcribes, cleans, summarises and names both recordings.
    const JobReport synced = coordinator.sync(false, JobOrigin::user);
    EXPECT_EQ(synced.kind, JobKind::sync);
    EXPECT_EQ(synced.outcome, Outcome::success) << synced.description();
    EXPECT_FALSE(synced.problem);
    EXPECT_TRUE(synced.notifications.empty());
    EXPECT_EQ(synced.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, true}}));
    // Downloading and transcribing show up once, for both recordings together. Cleanup and summary
    // then alternate, because one recording is cleaned and summarised before the next one is
    // cleaned.
    EXPECT_EQ(phases(drain(coordinator.progressUpdates())),
              (std::vector<std::string>{"sync", "sync downloading", "sync transcribing", "sync cleaningUp",
                                        "sync summarising", "sync cleaningUp", "sync summarising", "-"}));

    auto recordings = scanned(archiveRoot);
    ASSERT_EQ(recordings.size(), 2u);
    // Sorted by name, as the listing is compared element by element. The same list is used again
    // for the folder in the Trash, to show that the deletion moved it whole.
    const std::vector<std::string> recordingFiles{
        ".manifest.json", ".transcript.clean.json", ".transcript.json", "audio.ogg", "summary.md", "transcript.md"};
    struct Expected {
        const char* id;
        const char* leaf;
        const char* title;
        const char* said;
        const char* summary;
    };
    const std::vector<Expected> expected{
        {"r1", "2024-03-05_0900 Budget review", "Budget review", "So the budget is fine", "The budget is fine.\n"},
        {"r2", "2024-03-06_1030 Roadmap", "Roadmap", "We planned the roadmap", "We planned the roadmap.\n"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const LocalRecording& recording = recordings.at(e.id);
        // The folder name joins the start time in UTC and the summary's title:
        // 2024-03-05T09:00:00Z with "Budget review" gives "2024-03-05_0900 Budget review".
        EXPECT_EQ(recording.dir.path().filename(), e.leaf);
        EXPECT_EQ(test::namesIn(recording.dir), recordingFiles);
        EXPECT_EQ(test::readFile(recording.dir / "audio.ogg"), test::text(test::oggOpusOf(3)));
        // The raw transcript keeps the filler as a word of its own, while the readable one below
        // must have lost it. Together the two checks show that cleanup writes its result beside
        // the raw data instead of over it.
        EXPECT_NE(test::readFile(recording.dir / ".transcript.json").find("\"um\""), std::string::npos);
        const std::string transcript = test::readFile(recording.dir / "transcript.md");
        EXPECT_NE(transcript.find(e.said), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find(" um "), std::string::npos) << transcript;
        // The first line of the model's answer becomes the title and is left out of the file.
        // "Roadmap\n\nWe planned the roadmap." is stored as the title "Roadmap" and the text "We
        // planned the roadmap." with a closing newline.
        EXPECT_EQ(test::readFile(recording.dir / "summary.md"), e.summary);
        const Manifest& manifest = recording.manifest;
        // Stops the test here if a step left no entry, since the lines below dereference all four
        // optionals.
        ASSERT_TRUE(manifest.audio && manifest.transcript && manifest.cleanup && manifest.summary);
        EXPECT_EQ(manifest.audio->file, "audio.ogg");
        EXPECT_EQ(manifest.transcript->model, "scribe_v3");
        EXPECT_EQ(manifest.cleanup->provider, "local");
        EXPECT_EQ(manifest.summary->title, e.title);
        // The manifest's own title is for one the user has set. A title made by the model stays
        // inside the summary entry, which is how later jobs can tell the two apart.
        EXPECT_FALSE(manifest.title);
    }
    const AppState afterSync = StateStore(current.paths.state()).load();
    ASSERT_TRUE(afterSync.lastRun);
    EXPECT_EQ(afterSync.lastRun->exitCode, 0);
    EXPECT_EQ(afterSync.lastRun->counts.at("download"), 2);
    EXPECT_TRUE(afterSync.deleted.empty());
    // Mode 0600 lets the owner read and write the file and gives nobody else access.
    EXPECT_EQ(test::modeOf(current.paths.state()), 0600u);
    EXPECT_EQ(downloads(), 2u);
    EXPECT_EQ(elevenLabs.requests(FakeElevenLabs::Route::transcribe).size(), 2u);
    // One delete request per transcription: the transcripts are removed from the service once the
    // sync has them.
    EXPECT_EQ(elevenLabs.requests(FakeElevenLabs::Route::deleteTranscript).size(), 2u);
    // Two recordings with one cleanup and one summary request each make four.
    EXPECT_EQ(local.server.requests("POST", "/v1/chat/completions").size(), 4u);

    // The user's title renames the folder and leaves the summary alone.
    const JobReport edited = coordinator.editRecording("r1", RecordingChange::title("Quarterly budget"));
    // Comparing the whole report also shows that the edit raised no problem or notification and
    // listed no model server.
    EXPECT_EQ(edited, JobReport::ending(JobKind::editRecording, JobOrigin::user));
    EXPECT_EQ(phases(drain(coordinator.progressUpdates())), (std::vector<std::string>{"editRecording", "-"}));
    recordings = scanned(archiveRoot);
    EXPECT_EQ(recordings.at("r1").dir.path().filename(), "2024-03-05_0900 Quarterly budget");
    ASSERT_TRUE(recordings.at("r1").manifest.title);
    EXPECT_EQ(recordings.at("r1").manifest.title->text, "Quarterly budget");
    EXPECT_EQ(recordings.at("r1").manifest.summary->title, "Budget review");
    EXPECT_EQ(test::readFile(recordings.at("r1").dir / "summary.md"), "The budget is fine.\n");

    // A new summary of the second recording, with a new title and folder name.
    summarising("Budget and forecast\n\nThe budget is fine; the forecast too.",
                "Roadmap and hiring\n\nWe planned the roadmap and the hiring.");
    const JobReport summarised = coordinator.regenerateSummary("r2");
    JobReport expectedSummary = JobReport::ending(JobKind::regenerateSummary, JobOrigin::user);
    expectedSummary.modelServers = {{ModelProvider::local, true}};
    EXPECT_EQ(summarised, expectedSummary) << summarised.description();
    // The exact sequence for a job with one item: first the job without a phase, then r2 at 0 of
    // 1, then 1 of 1 with no recording named, and last an empty value when the job has ended. The
    // phase helper is not used here because it would hide the counts.
    const std::vector<std::optional<JobProgress>> summaryProgress{
        JobProgress{JobKind::regenerateSummary, std::nullopt, false},
        JobProgress{JobKind::regenerateSummary, PassProgress{JobPhase::summarising, "r2", 0, 1, std::nullopt}, false},
        JobProgress{JobKind::regenerateSummary, PassProgress{JobPhase::summarising, std::nullopt, 1, 1, std::nullopt},
                    false},
        std::nullopt};
    EXPECT_EQ(drain(coordinator.progressUpdates()), summaryProgress);
    recordings = scanned(archiveRoot);
    const LocalRecording second = recordings.at("r2");
    EXPECT_EQ(second.dir.path().filename(), "2024-03-06_1030 Roadmap and hiring");
    EXPECT_EQ(second.manifest.summary->title, "Roadmap and hiring");
    EXPECT_EQ(test::readFile(second.dir / "summary.md"), "We planned the roadmap and the hiring.\n");
    // One more than the four of the sync: the new summary reuses the stored cleaned transcript and
    // sends no second cleanup request.
    EXPECT_EQ(local.server.requests("POST", "/v1/chat/completions").size(), 5u);

    // A new summary never renames a folder that carries the user's title.
    EXPECT_EQ(coordinator.regenerateSummary("r1"), expectedSummary);
    recordings = scanned(archiveRoot);
    EXPECT_EQ(recordings.at("r1").dir.path().filename(), "2024-03-05_0900 Quarterly budget");
    EXPECT_EQ(recordings.at("r1").manifest.summary->title, "Budget and forecast");
    EXPECT_EQ(test::readFile(recordings.at("r1").dir / "summary.md"), "The budget is fine; the forecast too.\n");
    // Throws away the progress of the last summary job; otherwise it would appear in front of the
    // deletion's lines below.
    drain(coordinator.progressUpdates());

    // The deletion marks the recording in state.json and moves its folder to the Trash.
    const fs::path firstFolder = recordings.at("r1").dir;
    // The repeated "r1" is handled once, and the unknown id is counted as not in the archive
    // without making the job fail. The log line checked below therefore reads 1 moved, 0 failed, 1
    // not in the archive.
    const JobReport deleted = coordinator.deleteRecordings({"r1", "r1", "nowhere"});
    EXPECT_EQ(deleted, JobReport::ending(JobKind::deleteRecordings, JobOrigin::user));
    EXPECT_EQ(phases(drain(coordinator.progressUpdates())), (std::vector<std::string>{"deleteRecordings", "-"}));
    EXPECT_FALSE(fs::exists(firstFolder));
    // The Trash keeps the item itself under "files" and a matching ".trashinfo" entry under
    // "info", the layout of the freedesktop Trash.
    EXPECT_EQ(test::namesIn(trash / "files"), std::vector<std::string>{"2024-03-05_0900 Quarterly budget"});
    EXPECT_EQ(test::namesIn(trash / "files" / "2024-03-05_0900 Quarterly budget"), recordingFiles);
    EXPECT_EQ(test::namesIn(trash / "info"), std::vector<std::string>{"2024-03-05_0900 Quarterly budget.trashinfo"});
    EXPECT_EQ(scanned(archiveRoot).size(), 1u);
    const AppState afterDelete = StateStore(current.paths.state()).load();
    EXPECT_EQ(afterDelete.deleted.size(), 1u);
    EXPECT_TRUE(afterDelete.deleted.contains("r1"));
    // Edits, new summaries and deletions leave the last run alone, so it still describes the sync.
    EXPECT_EQ(afterDelete.lastRun, afterSync.lastRun);
    const auto lines = log.lines("archive");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "1 recording(s) moved to the Trash, 0 failed, 1 not in the archive"),
        lines.end());

    // The running kinds in order, and no follow-up.
    EXPECT_EQ(drain(coordinator.runningJobs()),
              (std::vector<std::optional<JobKind>>{JobKind::sync, std::nullopt, JobKind::editRecording, std::nullopt,
                                                   JobKind::regenerateSummary, std::nullopt, JobKind::regenerateSummary,
                                                   std::nullopt, JobKind::deleteRecordings, std::nullopt}));
    EXPECT_TRUE(drain(coordinator.followUpReports()).empty());

    // The next sync downloads nothing again: the deletion is remembered.
    const JobReport again = coordinator.sync(false, JobOrigin::user);
    EXPECT_EQ(again.outcome, Outcome::success) << again.description();
    EXPECT_EQ(downloads(), 2u);
    EXPECT_EQ(scanned(archiveRoot).size(), 1u);
}

// Sync jobs with transcription and processing off: the download step alone.
class LiveSync : public test::LiveCoordinator {
protected:
    Config downloadOnly() const {
        return config([](Settings& s) {
            s.transcription.enabled = false;
            s.processing.enabled = false;
        });
    }
};

TEST_F(LiveSync, ASyncDownloadsWhatIsNewAndAFullCheckThenFindsNothingToDo) {
    publish({{"r1", "2024-03-05T09:00:00Z"}});
    const Config current = downloadOnly();
    signIn(current);
    SyncCoordinator coordinator(current, deps());
    struct Step {
        bool full;
        JobKind kind;
        std::map<std::string, std::int64_t> counts;
    };
    // The steps run in this order on one archive. The sync finds an empty archive and counts one
    // download and one change; the full check finds the recording in place and counts a check
    // alone.
    const std::vector<Step> steps{
        {false, JobKind::sync, {{"download", 1}, {"changed", 1}}},
        // Looked at again, not downloaded.
        {true, JobKind::fullCheck, {{"check", 1}}},
    };
    for (const Step& step : steps) {
        const JobReport report = coordinator.sync(step.full, JobOrigin::user);
        EXPECT_EQ(report, JobReport::plain(step.kind, JobOrigin::user, Outcome::success, std::nullopt))
            << report.description();
        const AppState state = StateStore(current.paths.state()).load();
        ASSERT_TRUE(state.lastRun);
        EXPECT_EQ(state.lastRun->counts, step.counts) << jobKindTable.toRaw(step.kind);
        // Counted from the start of the test, so 1 after the second step means that the full check
        // fetched no audio.
        EXPECT_EQ(downloads(), 1u);
    }
    const auto recordings = scanned(archiveRoot);
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(test::namesIn(recordings.at("r1").dir), (std::vector<std::string>{".manifest.json", "audio.ogg"}));
    // Nothing was drained before the jobs here, so the list begins with the empty value of a new
    // coordinator.
    EXPECT_EQ(drain(coordinator.runningJobs()),
              (std::vector<std::optional<JobKind>>{std::nullopt, JobKind::sync, std::nullopt, JobKind::fullCheck,
                                                   std::nullopt}));
}

TEST_F(LiveSync, OnlyAScheduledSyncAnnouncesAnExpiredSession) {
    publish({{"r1", "2024-03-05T09:00:00Z"}});
    const Config current = downloadOnly();
    // Plaud no longer takes the tokens, and will not refresh them.
    plaud.acceptAccessToken("another");
    SyncCoordinator coordinator(current, deps());
    struct Case {
        JobOrigin origin;
        std::vector<NotificationKind> notifications;
    };
    // The order matters. The user's sync goes first to show that it neither announces the expired
    // session nor uses up the announcement; the first background sync then sends it, and the
    // second finds it already sent.
    const std::vector<Case> cases{
        {JobOrigin::user, {}},
        {JobOrigin::background, {NotificationKind{NotificationKind::SessionExpired{}}}},
        // Announced once.
        {JobOrigin::background, {}},
    };
    for (const Case& c : cases) {
        // A session each time: the refusal deletes the token file, and without one none ended.
        signIn(current);
        // The refresh is refused as well, so the sync cannot renew the session and ends as not
        // authenticated. One reply is queued per round because each sync uses one up.
        plaud.enqueue("POST", FakePlaud::refreshPath, test::ScriptedReply::answer(401));
        const JobReport report = coordinator.sync(false, c.origin);
        JobReport expected = JobReport::plain(JobKind::sync, c.origin, Outcome::notAuthenticated, std::nullopt);
        expected.notifications = c.notifications;
        EXPECT_EQ(report, expected) << report.description();
    }
    EXPECT_EQ(downloads(), 0u);
    // The flag is kept in state.json, so it is remembered beyond this coordinator.
    EXPECT_TRUE(StateStore(current.paths.state()).load().authNotificationSent);
}

TEST_F(LiveSync, OnlyAScheduledSyncCarriesTheTranscriptionNotices) {
    publish({{"r1", "2024-03-05T09:00:00Z"}});
    const Config current = config([](Settings& s) { s.processing.enabled = false; });
    signIn(current);
    SyncCoordinator coordinator(current, deps());
    const NotificationKind pausedQuota{NotificationKind::PausedQuota{ModelProvider::elevenlabs, 1}};
    struct Case {
        JobOrigin origin;
        std::vector<NotificationKind> notifications;
    };
    for (const Case& c : {Case{JobOrigin::user, {}}, Case{JobOrigin::background, {pausedQuota}}}) {
        // The first round leaves a quota pause in the state. Clearing it lets the second round ask
        // the service again; the two requests counted at the end show that both rounds got that
        // far.
        StateStore(current.paths.state()).update([](AppState& state) { state.transcription = {}; });
        // A 402 with "quota_exceeded" is read as a quota pause, not as a failed recording: the
        // sync ends as transcription incomplete, and the pause is stored whoever started it. The
        // notification alone depends on the origin.
        elevenLabs.enqueue(FakeElevenLabs::Route::transcribe,
                           test::ScriptedReply::answer(402, FakeElevenLabs::errorAnswer("quota_exceeded")));
        const JobReport report = coordinator.sync(false, c.origin);
        JobReport expected = JobReport::plain(JobKind::sync, c.origin, Outcome::transcriptionIncomplete, std::nullopt);
        expected.notifications = c.notifications;
        EXPECT_EQ(report, expected) << report.description();
        EXPECT_EQ(StateStore(current.paths.state()).load().transcription.paused, Pause::quota);
    }
    EXPECT_EQ(elevenLabs.requests(FakeElevenLabs::Route::transcribe).size(), 2u);
}

TEST_F(LiveSync, ACancelDuringTheUploadEndsTheSyncAtOnceAndRecordsNoRun) {
    publish({{"r1", "2024-03-05T09:00:00Z"}});
    const Config current = config([](Settings& s) { s.processing.enabled = false; });
    signIn(current);
    // Holds the upload open for 60 seconds, so the sync can end within the 10 seconds allowed
    // below just by being cancelled.
    elevenLabs.enqueue(FakeElevenLabs::Route::transcribe,
                       test::ScriptedReply::silence(std::chrono::seconds(60), test::ScriptedReply::answer(500)));
    SyncCoordinator coordinator(current, deps());

    // The sync blocks its caller, so it runs on a thread of its own while this one cancels it. The
    // future is declared after the coordinator and is destroyed first; its destructor waits for
    // the sync, so the thread cannot outlive the coordinator it uses.
    auto running = std::async(std::launch::async, [&] { return coordinator.sync(false, JobOrigin::background); });
    // Cancelling before the request has arrived could stop the sync in an earlier step, and the
    // test would no longer be about the upload.
    ASSERT_TRUE(elevenLabs.waitForRequests(1));
    coordinator.cancel();
    // Well before the service would answer.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    EXPECT_EQ(running.get(), JobReport::plain(JobKind::sync, JobOrigin::background, Outcome::failure,
                                              JobProblem(JobProblem::Kind::cancelled)));
    // A cancelled sync leaves no last run, so the state does not show it as a finished one.
    EXPECT_FALSE(StateStore(current.paths.state()).load().lastRun);
    const LocalRecording recording = scanned(archiveRoot).at("r1");
    // The cancel is stored neither as a transcript nor as a transcription error. The audio
    // downloaded before it stays in the archive with its manifest.
    EXPECT_FALSE(recording.manifest.transcript);
    EXPECT_FALSE(recording.manifest.transcriptionError);
    EXPECT_EQ(test::namesIn(recording.dir), (std::vector<std::string>{".manifest.json", "audio.ogg"}));
}

}  // namespace
}  // namespace ruvel
