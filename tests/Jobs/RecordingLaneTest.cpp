#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Archive/ArchiveError.h"
#include "Files/SyncLock.h"
#include "Jobs/CoordinatorFixture.h"

namespace ruvel {
namespace {

using Problem = JobProblem::Kind;
const Timestamp now(1714550400, 0);

// The recorder's store as the lane sees it: what it was asked, and failures on demand.
struct StoreScript {
    std::mutex mutex;
    std::vector<std::string> begun;
    std::vector<std::string> finished;
    std::vector<RecordingLeftovers> recovered;
    RecordingLeftovers leftovers;
    bool failBegin = false;
    bool failFinish = false;
    bool failLeftovers = false;
    bool discard = false;
};

class ScriptedStore : public RecordingStore {
public:
    ScriptedStore(std::filesystem::path archive, std::shared_ptr<StoreScript> script)
        : archive_(std::move(archive)), script_(std::move(script)) {}

    ActiveRecording begin(const std::string& id, Timestamp at) override {
        std::lock_guard lock(script_->mutex);
        if (script_->failBegin) throw ArchiveError::io("mkdir failed: No space left on device");
        script_->begun.push_back(id);
        return {id, archive_ / id, at};
    }
    RecordingFinish finish(const ActiveRecording& recording, const VideoFinish&, Timestamp) override {
        std::lock_guard lock(script_->mutex);
        if (script_->failFinish) throw ArchiveError::io("rename failed: No space left on device");
        script_->finished.push_back(recording.id);
        if (script_->discard) return RecordingFinish::discarded();
        return RecordingFinish::stored(LocalRecording{recording.dir, {}, false});
    }
    RecordingLeftovers leftovers() override {
        std::lock_guard lock(script_->mutex);
        if (script_->failLeftovers) throw ArchiveError::io("readdir failed: Permission denied");
        return script_->leftovers;
    }
    std::map<std::string, RecordingFinish> recover(const RecordingLeftovers& leftovers, Timestamp) override {
        std::lock_guard lock(script_->mutex);
        script_->recovered.push_back(leftovers);
        std::map<std::string, RecordingFinish> done;
        for (const auto& recording : leftovers.recordings) {
            done.emplace(recording.id, RecordingFinish::stored(LocalRecording{recording.dir, {}, false}));
        }
        return done;
    }

private:
    std::filesystem::path archive_;
    std::shared_ptr<StoreScript> script_;
};

class RecordingLane : public test::CoordinatorFixture {
protected:
    std::shared_ptr<StoreScript> script = std::make_shared<StoreScript>();
    std::atomic<bool> agentInstalled{false};
    std::atomic<bool> transcriptionAvailable{true};

    SyncCoordinator::Dependencies deps() {
        auto deps = baseDeps();
        deps.clock = WallClock::fixed(now);
        deps.legacyAgentPresent = [this] { return agentInstalled.load(); };
        deps.canTranscribe = [this](const Config&) { return transcriptionAvailable.load(); };
        deps.recordingStore = [script = script](const std::filesystem::path& archive, const TimeZone&) {
            return std::make_unique<ScriptedStore>(archive, script);
        };
        return deps;
    }
    SyncCoordinator::Dependencies deps(std::shared_ptr<StoreScript> own) {
        auto d = deps();
        d.recordingStore = [own](const std::filesystem::path& archive, const TimeZone&) {
            return std::make_unique<ScriptedStore>(archive, own);
        };
        return d;
    }
    std::filesystem::path lockOf(const std::string& id) const { return appFolder() / ("recording-" + id + ".lock"); }
    static ActiveRecording leftover(const std::string& id) { return {id, "/archive/" + id, now}; }
};

TEST_F(RecordingLane, TheVideoFloorIsFiveBillionBytes) {
    struct Case {
        RecordingMode mode;
        std::optional<std::uint64_t> freeBytes;
        bool begins;
    };
    const std::vector<Case> cases{
        {RecordingMode::screen, 4'999'999'999, false}, {RecordingMode::window, 4'999'999'999, false},
        {RecordingMode::screen, 5'000'000'000, true},  {RecordingMode::window, std::nullopt, true},
        {RecordingMode::audioOnly, 0, true},
    };
    SyncCoordinator coordinator(baseConfig(), deps());
    for (const Case& c : cases) {
        const auto report = coordinator.beginRecording(c.mode, c.freeBytes);
        EXPECT_EQ(report.problem == std::nullopt, c.begins) << recordingModeTable.toRaw(c.mode);
        if (!c.begins) {
            EXPECT_EQ(report, JobReport::ending(JobKind::beginRecording, JobOrigin::user,
                                                JobProblem(Problem::notEnoughSpaceForVideo)));
        }
    }
    EXPECT_EQ(script->begun.size(), 3u);
    EXPECT_EQ(log.lines("record")[0], "screen recording refused: not enough space");
}

TEST_F(RecordingLane, ABegunRecordingIsInProgressAndLockedUntilItsFinish) {
    SyncCoordinator coordinator(baseConfig(), deps());
    const auto begun = coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt);
    ASSERT_EQ(begun.outcome, Outcome::success);
    ASSERT_TRUE(begun.recording);
    const ActiveRecording recording = *begun.recording;
    EXPECT_EQ(recording.id.rfind("local-", 0), 0u);
    EXPECT_EQ(recording.id.size(), 38u);
    EXPECT_EQ(recording.dir, baseConfig().paths.archive / recording.id);
    EXPECT_EQ(coordinator.recordingsInProgress(), std::set<std::string>{recording.id});
    EXPECT_THROW(SyncLock::acquire(lockOf(recording.id)), AppError);

    const auto finished = coordinator.finishRecording(recording, RecordingEnd::sleep, VideoFinish::drop());
    EXPECT_EQ(finished.outcome, Outcome::success);
    EXPECT_EQ(finished.notifications,
              std::vector<NotificationKind>{NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::sleep}}});
    EXPECT_TRUE(finished.finished.at(recording.id).isStored());
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_FALSE(std::filesystem::exists(lockOf(recording.id)));
    // The stored recording goes straight to a follow-up transcription, which
    // this configuration cannot run.
    const auto followUp = coordinator.followUpReports().receive({}, std::chrono::seconds(5));
    ASSERT_TRUE(followUp);
    EXPECT_EQ(followUp->problem, JobProblem(Problem::transcriptionUnavailable));
    EXPECT_TRUE(coordinator.waitingForTranscription().empty());
}

TEST_F(RecordingLane, WhatAFinishQueuesAndAnnounces) {
    struct Case {
        const char* name;
        RecordingEnd end;
        bool discard;
        bool available;
        bool notice;
        bool queued;
    };
    const std::vector<Case> cases{
        {"stop", RecordingEnd::stop, false, true, false, true},
        {"quit", RecordingEnd::quit, false, true, false, false},
        {"diskFull", RecordingEnd::diskFull, false, true, true, true},
        {"discarded", RecordingEnd::diskFull, true, true, false, false},
        {"no pass", RecordingEnd::stop, false, false, false, false},
    };
    for (const Case& c : cases) {
        script->discard = c.discard;
        transcriptionAvailable = c.available;
        SyncCoordinator coordinator(baseConfig(), deps());
        const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
        const auto report = coordinator.finishRecording(recording, c.end, VideoFinish::keep(std::nullopt));
        EXPECT_EQ(report.outcome, Outcome::success) << c.name;
        EXPECT_EQ(report.finished.at(recording.id).isStored(), !c.discard) << c.name;
        EXPECT_EQ(report.notifications.size(), c.notice ? 1u : 0u) << c.name;
        SyncCoordinatorProbe::joinFollowUps(coordinator);
        EXPECT_EQ(coordinator.followUpReports().receive({}, std::chrono::milliseconds(0)).has_value(), c.queued)
            << c.name;
    }
}

TEST_F(RecordingLane, QuittingRefusesBeginAndRecoveryButNotTheFinish) {
    SyncCoordinator coordinator(baseConfig(), deps());
    const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    coordinator.beginQuitting();
    const JobProblem cancelled(Problem::cancelled);
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem, cancelled);
    EXPECT_EQ(coordinator.recoverRecordings(), JobReport::ending(JobKind::finishRecording, JobOrigin::user, cancelled));
    // The space check answers first.
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::screen, 1).problem,
              JobProblem(Problem::notEnoughSpaceForVideo));
    EXPECT_EQ(coordinator.finishRecording(recording, RecordingEnd::quit, VideoFinish::drop()).outcome,
              Outcome::success);
    EXPECT_EQ(script->finished, std::vector<std::string>{recording.id});
}

TEST_F(RecordingLane, TheOldAgentHoldsEveryOperationAndTheFinishStillEndsTheCapture) {
    SyncCoordinator coordinator(baseConfig(), deps());
    const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    agentInstalled = true;
    const JobProblem held(Problem::heldByLegacyAgent);
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem, held);
    EXPECT_EQ(coordinator.recoverRecordings().problem, held);
    EXPECT_EQ(coordinator.finishRecording(recording, RecordingEnd::stop, VideoFinish::drop()).problem, held);
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_TRUE(script->finished.empty());
    EXPECT_TRUE(coordinator.waitingForTranscription().empty());
}

TEST_F(RecordingLane, StoreFailuresAreReportsThatLeaveNothingInProgress) {
    SyncCoordinator coordinator(baseConfig(), deps());
    script->failBegin = true;
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem, JobProblem(Problem::failed));
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_EQ(log.lines("record").back().rfind("cannot begin a recording: ", 0), 0u);

    script->failBegin = false;
    const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    script->failFinish = true;
    EXPECT_EQ(coordinator.finishRecording(recording, RecordingEnd::stop, VideoFinish::drop()).problem,
              JobProblem(Problem::failed));
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_NE(log.lines("record").back().find("; recovered at the next launch"), std::string::npos);

    script->failLeftovers = true;
    EXPECT_EQ(coordinator.recoverRecordings().problem, JobProblem(Problem::failed));
}

TEST_F(RecordingLane, RecoveryLeavesRecordingsBegunHereAlone) {
    SyncCoordinator coordinator(baseConfig(), deps());
    const auto inProgress = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    script->failFinish = true;
    const auto failed = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    coordinator.finishRecording(failed, RecordingEnd::stop, VideoFinish::drop());
    script->leftovers.recordings = {inProgress, failed, leftover("local-old")};
    script->leftovers.staging = {{inProgress.id, "/staging/a"}, {"local-half", "/staging/b"}};

    const auto report = coordinator.recoverRecordings();
    EXPECT_EQ(report.outcome, Outcome::success);
    ASSERT_EQ(script->recovered.size(), 1u);
    RecordingLeftovers expected;
    expected.recordings = {leftover("local-old")};
    expected.staging = {{"local-half", "/staging/b"}};
    EXPECT_EQ(script->recovered[0], expected);
    EXPECT_EQ(report.finished.size(), 1u);
    EXPECT_TRUE(report.finished.contains("local-old"));
    EXPECT_FALSE(std::filesystem::exists(lockOf("local-old")));
}

// Another copy of the program, started some other way, captures a recording
// in a second process: its folder looks unfinished, but it is not left behind.
TEST_F(RecordingLane, RecoverySkipsARecordingAnotherProcessIsCapturing) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        SyncCoordinator other(baseConfig(), deps(std::make_shared<StoreScript>()));
        const auto begun = other.beginRecording(RecordingMode::audioOnly, std::nullopt);
        const std::string id = begun.recording ? begun.recording->id : std::string();
        if (::write(ready[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) ::_exit(2);
        ::close(ready[1]);
        char byte;
        (void)::read(release[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    std::string id(38, '\0');
    ASSERT_EQ(::read(ready[0], id.data(), id.size()), 38);
    ::close(ready[0]);

    SyncCoordinator coordinator(baseConfig(), deps());
    script->leftovers.recordings = {leftover(id), leftover("local-old")};
    const auto whileCapturing = coordinator.recoverRecordings();
    EXPECT_FALSE(whileCapturing.finished.contains(id));
    EXPECT_TRUE(whileCapturing.finished.contains("local-old"));
    EXPECT_EQ(log.lines("record").back(), id + ": still being recorded by another copy of the program");

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // That process is gone without finishing: now it is a leftover like any other.
    EXPECT_TRUE(coordinator.recoverRecordings().finished.contains(id));
}

TEST_F(RecordingLane, FreeBytesComeFromTheNearestFolderThatExists) {
    Config config = baseConfig();
    config.paths.archive = temp / "not" / "there" / "yet";
    SyncCoordinator coordinator(config, deps());
    const auto free = coordinator.archiveFreeBytes();
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(std::filesystem::exists(temp / "not"));
}

}  // namespace
}  // namespace ruvel
