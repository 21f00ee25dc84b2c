/*
 * Tests the jobs that edit and delete recordings, on a temporary archive with a fixed clock and a
 * fake Trash. A deletion has a strict order: the marks go into state.json first and the folders
 * move afterwards, so a failed write moves nothing and a failed move still leaves its mark. The
 * fake Trash checks this by reading the state from disk at each move. Recordings still being made
 * are refused or left out, and the log lines are compared word for word.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "Archive/ArchiveError.h"
#include "Base/FileSystemError.h"
#include "Jobs/CoordinatorFixture.h"
#include "State/StateStore.h"
#include "Support/LogCapture.h"
#include "Support/TranscriptArchive.h"

namespace ruvel {

namespace {

namespace fs = std::filesystem;

const std::string rawText = test::rawTranscript({{"speaker_0", "good morning everyone", 0}});
// A fixed time lets the tests compare the stamps of edits and deletions for equality.
const Timestamp clockNow = Timestamp::fromMilliseconds(1'765'000'000'000);

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The fake Trash captures this fixture, so a coordinator must not outlive it. The tests keep
// theirs as local variables, which are gone before the fixture is destroyed.
class CoordinatorJobs : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::LogCapture log;

    // The fake Trash: records every folder it is asked to move, with the
    // deletions state.json held at that moment, and fails for `refused`.
    std::mutex mutex;
    std::vector<fs::path> asked;
    std::vector<std::map<std::string, Timestamp>> markedAtMove;
    std::set<fs::path> refused;
    // EXDEV is the error of a move between file systems. Keeping it as an exception pointer lets a
    // test put in an exception of another type, one without an error number.
    std::exception_ptr refusal = std::make_exception_ptr(std::system_error(EXDEV, std::generic_category()));

    // Gives the same paths on each call, so the coordinator, the fake Trash and the checks all use
    // one state.json.
    Config config() {
        Config config = Config::defaults(archive.temp / "home", archive.temp / "app");
        config.paths.archive = archive.root;
        return config;
    }
    SyncCoordinator::Dependencies deps() {
        SyncCoordinator::Dependencies deps;
        deps.clock = WallClock::fixed(clockNow);
        deps.timeZone = TimeZone::utc();
        deps.trash = Trash([this](const fs::path& item) {
            std::lock_guard lock(mutex);
            asked.push_back(item);
            markedAtMove.push_back(stateNow().deleted);
            // The folder is noted as asked for before this throws, and it is removed after, so a
            // refused folder appears in the list and stays on disk.
            if (refused.contains(item)) std::rethrow_exception(refusal);
            fs::remove_all(item);
        });
        return deps;
    }
    AppState stateNow() { return StateStore(config().paths.state()).load(); }
};

TEST_F(CoordinatorJobs, AnEditIsSavedThroughTheEditorOrRefusedWithItsReason) {
    archive.add("2025-03-01_0900", "rec", rawText);
    SyncCoordinator coordinator(config(), deps());
    struct Row {
        std::string id;
        RecordingChange change;
        std::optional<JobProblem::Kind> problem;
        std::string line;
    };
    // The rows run in order on one coordinator. The second tries to replace the title saved by the
    // first with one of 121 characters, and the scan at the end shows that "Weekly planning" is
    // still there.
    const Row rows[] = {
        {"rec", RecordingChange::title("Weekly planning"), std::nullopt, "rec: title saved"},
        {"rec", RecordingChange::title(std::string(121, 't')), JobProblem::Kind::invalidTitle,
         "rec: title not saved (the title is too long)"},
        {"nobody", RecordingChange::speakerName("speaker_0", "Anna"), JobProblem::Kind::failed,
         "nobody: speaker name not saved (" + RecordingEditError::notFound().description() + ")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const JobReport report = coordinator.editRecording(row.id, row.change);
        EXPECT_EQ(report.kind, JobKind::editRecording);
        EXPECT_EQ(report.origin, JobOrigin::user);
        EXPECT_EQ(report.outcome, row.problem ? Outcome::failure : Outcome::success);
        // Reduces the report's problem to its kind, so that no problem and the expected kind are
        // compared in one step.
        EXPECT_EQ(report.problem ? std::optional(report.problem->kind()) : std::nullopt, row.problem);
        EXPECT_TRUE(contains(log.lines("archive"), row.line));
    }
    const auto scan = archive.archive.scan();
    ASSERT_TRUE(scan.recordings.contains("rec"));
    EXPECT_EQ(scan.recordings.at("rec").manifest.title->text, "Weekly planning");
    EXPECT_EQ(scan.recordings.at("rec").manifest.title->editedAt, clockNow);
}

TEST_F(CoordinatorJobs, AnEditOfARecordingBeingRecordedIsRefusedBeforeTheLane) {
    archive.add("2025-03-01_0900", "rec", rawText);
    SyncCoordinator coordinator(config(), deps());
    SyncCoordinatorProbe::markRecording(coordinator, "rec");
    // Empties the channel without waiting. The check below can then show that the refused edit was
    // never announced as a running job.
    while (coordinator.runningJobs().receive({}, std::chrono::milliseconds(0))) {
    }

    const JobReport report = coordinator.editRecording("rec", RecordingChange::title("Too early"));
    EXPECT_EQ(report, JobReport::ending(JobKind::editRecording, JobOrigin::user, JobProblem(JobProblem::Kind::failed)));
    // Compares the whole log, not one category, so the refusal must be the single line written.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"rec: title not saved: still being recorded"}));
    EXPECT_FALSE(coordinator.runningJobs().receive({}, std::chrono::milliseconds(0)));
    EXPECT_FALSE(archive.archive.scan().recordings.at("rec").manifest.title);
}

TEST_F(CoordinatorJobs, DeleteMarksFirstThenMovesEachRecordingOnceAndCountsTheRest) {
    const fs::path first = archive.add("2025-03-01_0900", "first", rawText).dir;
    const fs::path refusedOne = archive.add("2025-03-02_0900", "refused", rawText).dir;
    const fs::path recording = archive.add("2025-03-03_0900", "recording", rawText).dir;
    const fs::path last = archive.add("2025-03-04_0900", "last", rawText).dir;
    // A folder without a readable manifest is not in the scan and stays.
    const fs::path broken = archive.folder("2025-03-05_0900");
    // A lone brace is not valid JSON, so the manifest cannot be read and the folder belongs to no
    // known recording.
    test::writeFile(broken / ".manifest.json", "{");
    refused.insert(refusedOne);
    SyncCoordinator coordinator(config(), deps());
    SyncCoordinatorProbe::markRecording(coordinator, "recording");

    // Eight entries, six different ids: "last" and "first" are moved, "refused" fails, "recording"
    // is left out without being counted, and "missing" and the folder name are not in the archive,
    // since ids are looked up and not folders. That gives 2 moved, 1 failed and 2 not in the
    // archive.
    const JobReport report = coordinator.deleteRecordings(
        {"last", "first", "missing", "first", "recording", "refused", "missing", "2025-03-05_0900"});
    EXPECT_EQ(report,
              JobReport::ending(JobKind::deleteRecordings, JobOrigin::user, JobProblem(JobProblem::Kind::failed)));

    // In the order asked, each once; the recording being made is left out.
    EXPECT_EQ(asked, (std::vector<fs::path>{last, first, refusedOne}));
    // The refused recording keeps its mark although its folder stayed. The unknown ids and the
    // recording still being made get none.
    const std::map<std::string, Timestamp> marks{{"first", clockNow}, {"last", clockNow}, {"refused", clockNow}};
    EXPECT_EQ(stateNow().deleted, marks);
    // Every mark was on disk before the first folder moved.
    for (const auto& marked : markedAtMove) EXPECT_EQ(marked, marks);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(refusedOne));
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_TRUE(fs::exists(broken));

    const auto lines = log.lines("archive");
    EXPECT_TRUE(contains(lines, "last: moved to the Trash"));
    EXPECT_TRUE(contains(lines, "first: moved to the Trash"));
    EXPECT_TRUE(
        contains(lines, "refused: not moved to the Trash (" + FileSystemError("trash", EXDEV).description() + ")"));
    EXPECT_EQ(lines.back(), "2 recording(s) moved to the Trash, 1 failed, 2 not in the archive");
}

TEST_F(CoordinatorJobs, AMoveFailingWithoutAnErrorNumberIsLoggedAsTrashFailed) {
    const fs::path folder = archive.add("2025-03-01_0900", "rec", rawText).dir;
    refused.insert(folder);
    // This exception carries no error number, so the log has the general "trash failed" and not
    // the exception's own text.
    refusal = std::make_exception_ptr(std::runtime_error("no reason given"));
    SyncCoordinator coordinator(config(), deps());
    EXPECT_EQ(coordinator.deleteRecordings({"rec"}).outcome, Outcome::failure);
    EXPECT_TRUE(contains(log.lines("archive"), "rec: not moved to the Trash (trash failed)"));
    // The mark was written before the move was tried, and the failure does not take it back.
    EXPECT_TRUE(stateNow().deleted.contains("rec"));
}

TEST_F(CoordinatorJobs, DeleteOfNothingStillWritesTheStateAndSucceeds) {
    archive.add("2025-03-01_0900", "rec", rawText);
    SyncCoordinator coordinator(config(), deps());
    SyncCoordinatorProbe::markRecording(coordinator, "rec");
    // An empty request and one naming just the recording being made both come down to nothing to
    // delete. The second also shows that such a recording appears in none of the three counts.
    for (const auto& ids : {std::vector<std::string>{}, std::vector<std::string>{"rec"}}) {
        // Removing the file first makes its existence afterwards proof that this call wrote it.
        // Where there is no file yet, the removal does nothing and does not throw.
        fs::remove(config().paths.state());
        EXPECT_EQ(coordinator.deleteRecordings(ids), JobReport::ending(JobKind::deleteRecordings, JobOrigin::user));
        EXPECT_TRUE(fs::is_regular_file(config().paths.state()));
        EXPECT_EQ(log.lines("archive").back(), "0 recording(s) moved to the Trash, 0 failed, 0 not in the archive");
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(stateNow().deleted.empty());
}

TEST_F(CoordinatorJobs, NothingMovesWhenStateJsonCannotBeWritten) {
    const fs::path folder = archive.add("2025-03-01_0900", "rec", rawText).dir;
    // A folder where the file belongs: it can be neither read nor replaced.
    fs::create_directories(config().paths.state());
    SyncCoordinator coordinator(config(), deps());

    EXPECT_EQ(coordinator.deleteRecordings({"rec"}),
              JobReport::ending(JobKind::deleteRecordings, JobOrigin::user, JobProblem(JobProblem::Kind::failed)));
    // The Trash was never asked, because the folders move after the marks have been saved.
    // Otherwise a folder could be gone with no mark to keep the next sync from downloading it
    // again.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(fs::exists(folder));
    const auto lines = log.lines("state");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("cannot write state.json: ")) << lines.back();
    EXPECT_FALSE(contains(log.lines("archive"), "1 recording(s) moved to the Trash, 0 failed, 0 not in the archive"));
}

}  // namespace
}  // namespace ruvel
