/*
 * Checks the life of a recording as the coordinator runs it: begin makes a folder and takes a
 * lock, finish stores or discards what was captured, and recovery picks up what an earlier run
 * left. The fixture fixes the clock and lets a test switch the old agent and transcription on or
 * off while a coordinator lives. Captures by another copy of the program are played by forked
 * children that report through pipes. The tests compare reports with the folders, manifests, locks
 * and log lines left on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Archive/ArchiveError.h"
#include "Archive/Sha256File.h"
#include "Audio/OggOpusEncoder.h"
#include "Base/SystemRandom.h"
#include "Files/FileDescriptor.h"
#include "Files/SyncLock.h"
#include "Jobs/CoordinatorFixture.h"
#include "Support/MovieBoxes.h"
#include "Support/OpusFiles.h"

namespace ruvel {
namespace {

using Problem = JobProblem::Kind;
namespace fs = std::filesystem;
// Read in UTC, this puts recordings under 2024/05 in folders named from 2024-05-01_0800.
const Timestamp laneNow(1714550400, 0);  // 2024-05-01T08:00:00Z

// Reads exactly `size` bytes from a pipe, giving up at the deadline or when the writer is gone.
bool readWithin(int fd, char* data, std::size_t size, std::chrono::seconds limit) {
    // One deadline covers the whole read, however many pieces the data arrives in.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t got = 0;
    while (got < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        // The remaining time is checked before the call because poll takes a negative timeout as
        // no limit at all.
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = ::read(fd, data + got, size - got);
        // Zero means every writing end is closed, so the missing bytes can never come.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A file that is missing or cannot be examined counts as 0 bytes, which lets a test compare sizes
// before and after without handling errors.
std::uint64_t sizeOf(const fs::path& file) {
    std::error_code failed;
    const auto size = fs::file_size(file, failed);
    return failed ? 0 : size;
}

// Gives each test a coordinator's dependencies with a fixed time, and direct access to the same
// archive through a store of its own. That access lets a test plant leftovers and read manifests
// without going through the coordinator under test.
class RecordingLane : public test::CoordinatorFixture {
protected:
    // The lambdas in deps() read these flags anew at each call, so a change reaches a coordinator
    // that already exists. They are atomic because a follow-up may ask from another thread.
    std::atomic<bool> agentInstalled{false};
    std::atomic<bool> transcriptionAvailable{true};

    SyncCoordinator::Dependencies deps() {
        auto deps = baseDeps();
        deps.clock = WallClock::fixed(laneNow);
        deps.timeZone = TimeZone::utc();
        deps.legacyAgentPresent = [this] { return agentInstalled.load(); };
        deps.canTranscribe = [this](const Config&) { return transcriptionAvailable.load(); };
        return deps;
    }
    std::filesystem::path archive() const { return baseConfig().paths.archive; }
    std::filesystem::path monthFolder() const { return archive() / "2024" / "05"; }
    RecordingStore store() const { return RecordingStore{Archive(archive(), TimeZone::utc())}; }
    std::filesystem::path lockOf(const std::string& id) const { return appFolder() / ("recording-" + id + ".lock"); }
    // A recording an earlier run began and left with three seconds of audio.
    ActiveRecording leftover(const std::string& id) const {
        // Begun through the store and not through a coordinator, so no coordinator counts this
        // recording as its own and recovery may take it.
        const ActiveRecording recording = store().begin(id, laneNow);
        // 150 packets of 20 ms make the 3000 ms.
        test::writeOpusPackets(recording.audioPart(), 150);
        return recording;
    }
    // Only an ArchiveError becomes an empty result; any other exception still fails the test. A
    // caller that dereferences the result relies on the manifest being readable.
    static std::optional<Manifest> manifestIn(const std::filesystem::path& folder) {
        try {
            return Archive::readManifest(folder);
        } catch (const ArchiveError&) {
            return std::nullopt;
        }
    }
};

TEST_F(RecordingLane, TheVideoFloorIsFiveBillionBytes) {
    struct Case {
        RecordingMode mode;
        std::optional<std::uint64_t> freeBytes;
        bool begins;
    };
    // One byte below the floor refuses both video modes, and exactly 5'000'000'000 is enough.
    // Unknown free space does not refuse, and audio alone begins even with 0 bytes free.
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
    // Three of the five cases begin, so a refusal leaves no folder. The three share one fixed
    // minute and still get separate folders.
    EXPECT_EQ(test::namesIn(monthFolder()).size(), 3u);
    EXPECT_EQ(log.lines("record")[0], "screen recording refused: not enough space");
}

TEST_F(RecordingLane, ABegunRecordingIsInProgressAndLockedUntilItsFinish) {
    SyncCoordinator coordinator(baseConfig(), deps());
    const auto begun = coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt);
    ASSERT_EQ(begun.outcome, Outcome::success);
    ASSERT_TRUE(begun.recording);
    const ActiveRecording recording = *begun.recording;
    EXPECT_EQ(recording.dir, monthFolder() / "2024-05-01_0800");
    EXPECT_EQ(recording.startAt, laneNow);
    EXPECT_EQ(log.lines("record"),
              (std::vector<std::string>{recording.id + ": recording started", recording.id + ": mode audio"}));
    EXPECT_EQ(coordinator.recordingsInProgress(), std::set<std::string>{recording.id});
    // The lock is already held by the coordinator, so a second acquire throws, even from the same
    // process.
    EXPECT_THROW(SyncLock::acquire(lockOf(recording.id)), AppError);

    test::writeOpusPackets(recording.audioPart(), 150);
    // The end reason sleep is one that the user did not choose, so the report carries a
    // notification naming it.
    const auto finished = coordinator.finishRecording(recording, RecordingEnd::sleep, VideoFinish::drop());
    EXPECT_EQ(finished.outcome, Outcome::success);
    EXPECT_EQ(finished.notifications,
              std::vector<NotificationKind>{NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::sleep}}});
    // The finish is compared with the manifest read back from disk, so the report and the stored
    // file must agree.
    EXPECT_EQ(finished.finished.at(recording.id),
              RecordingFinish::stored({recording.dir, *manifestIn(recording.dir), false}));
    EXPECT_EQ(manifestIn(recording.dir)->durationMs, 3000u);
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_FALSE(fs::exists(lockOf(recording.id)));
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
    // Only a stored recording is queued, and then only if transcription is available and the
    // program is not quitting. The notice depends on the end reason, yet a full disk with nothing
    // recorded stays silent: the discarded row expects neither a notice nor a follow-up.
    const std::vector<Case> cases{
        {"stop", RecordingEnd::stop, false, true, false, true},
        {"quit", RecordingEnd::quit, false, true, false, false},
        {"diskFull", RecordingEnd::diskFull, false, true, true, true},
        {"discarded", RecordingEnd::diskFull, true, true, false, false},
        {"no pass", RecordingEnd::stop, false, false, false, false},
    };
    for (const Case& c : cases) {
        transcriptionAvailable = c.available;
        // A new coordinator for each case keeps an earlier case's follow-up report out of this
        // one's channel.
        SyncCoordinator coordinator(baseConfig(), deps());
        const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
        // Without any audio written, the finish discards the recording and removes its folder.
        if (!c.discard) test::writeOpusPackets(recording.audioPart(), 150);
        const auto report = coordinator.finishRecording(recording, c.end, VideoFinish::keep(std::nullopt));
        EXPECT_EQ(report.outcome, Outcome::success) << c.name;
        EXPECT_EQ(report.finished.at(recording.id).isStored(), !c.discard) << c.name;
        EXPECT_EQ(fs::exists(recording.dir), !c.discard) << c.name;
        EXPECT_EQ(report.notifications.size(), c.notice ? 1u : 0u) << c.name;
        // Joining first makes the zero wait below reliable: once the follow-ups are over, an empty
        // channel means none was queued, not that one is late.
        SyncCoordinatorProbe::joinFollowUps(coordinator);
        EXPECT_EQ(coordinator.followUpReports().receive({}, std::chrono::milliseconds(0)).has_value(), c.queued)
            << c.name;
    }
}

TEST_F(RecordingLane, QuittingRefusesBeginAndRecoveryButNotTheFinish) {
    SyncCoordinator coordinator(baseConfig(), deps());
    // Begun before quitting starts, because afterwards no recording can be begun, while this one
    // must still be stored.
    const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    test::writeOpusPackets(recording.audioPart(), 150);
    coordinator.beginQuitting();
    const JobProblem cancelled(Problem::cancelled);
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem, cancelled);
    EXPECT_EQ(coordinator.recoverRecordings(), JobReport::ending(JobKind::finishRecording, JobOrigin::user, cancelled));
    // The space check answers first.
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::screen, 1).problem,
              JobProblem(Problem::notEnoughSpaceForVideo));
    EXPECT_EQ(coordinator.finishRecording(recording, RecordingEnd::quit, VideoFinish::drop()).outcome,
              Outcome::success);
    EXPECT_TRUE(manifestIn(recording.dir)->audio);
    // Just the first recording's folder is there, so the refused attempts created nothing.
    EXPECT_EQ(test::namesIn(monthFolder()).size(), 1u);
}

TEST_F(RecordingLane, TheOldAgentHoldsEveryOperationAndTheFinishStillEndsTheCapture) {
    SyncCoordinator coordinator(baseConfig(), deps());
    const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    test::writeOpusPackets(recording.audioPart(), 150);
    // The agent appears while a recording is running, so the same coordinator that allowed the
    // begin now refuses.
    agentInstalled = true;
    const JobProblem held(Problem::heldByLegacyAgent);
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem, held);
    EXPECT_EQ(coordinator.recoverRecordings().problem, held);
    EXPECT_EQ(coordinator.finishRecording(recording, RecordingEnd::stop, VideoFinish::drop()).problem, held);
    // The finish reports that it is held, yet the recording is no longer in progress. Its audio
    // stays in the part file and the manifest names no audio, which leaves it in the state of a
    // leftover.
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_TRUE(fs::exists(recording.audioPart()));
    EXPECT_FALSE(manifestIn(recording.dir)->audio);
    EXPECT_TRUE(coordinator.waitingForTranscription().empty());
}

TEST_F(RecordingLane, StoreFailuresAreReportsThatLeaveNothingInProgress) {
    SyncCoordinator coordinator(baseConfig(), deps());
    // A plain file where the year folder belongs makes mkdir fail.
    test::writeFile(archive() / "2024", "where the year folder goes");
    EXPECT_EQ(coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).problem, JobProblem(Problem::failed));
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_EQ(log.lines("record").back(), "cannot begin a recording: mkdir failed: Not a directory");
    // The failed begin leaves no lock file behind in the app folder.
    EXPECT_EQ(test::namesIn(appFolder()), std::vector<std::string>{});

    fs::remove(archive() / "2024");
    const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    test::writeOpusPackets(recording.audioPart(), 150);
    // A directory in place of the manifest makes reading it fail, so the finish fails after the
    // capture has ended. The audio part must survive that, as it is all there is to recover from.
    fs::remove(recording.dir / ".manifest.json");
    fs::create_directory(recording.dir / ".manifest.json");
    EXPECT_EQ(coordinator.finishRecording(recording, RecordingEnd::stop, VideoFinish::drop()).problem,
              JobProblem(Problem::failed));
    EXPECT_TRUE(coordinator.recordingsInProgress().empty());
    EXPECT_EQ(log.lines("record").back(), recording.id +
                                              ": cannot store the recording (read failed: Is a directory); "
                                              "recovered at the next launch");
    EXPECT_TRUE(fs::exists(recording.audioPart()));

    // With a file at the archive's own path, recovery cannot even list the folders and fails as a
    // whole.
    fs::rename(archive(), temp / "elsewhere");
    test::writeFile(archive(), "where the archive goes");
    EXPECT_EQ(coordinator.recoverRecordings().problem, JobProblem(Problem::failed));
    EXPECT_EQ(log.lines("record").back(), "cannot recover recordings: readdir failed: Not a directory");
}

// A finish that cannot store still names why the recording ended and that it
// is kept for the next start, in the notice and in the panel's line alike:
// the notice said it was saved, and the panel "see Diagnostics".
TEST_F(RecordingLane, AFailedFinishSaysWhyTheRecordingEndedAndThatItIsKept) {
    struct Case {
        RecordingEnd end;
        std::string line;
        std::vector<std::string> notices;
    };
    const std::string kept =
        "so the recording was stopped. What was recorded is kept and will be saved at the next start";
    // The panel's line and the notice share their text, and only the notice ends with a full stop.
    // A stop by the user needs no explanation, so that row expects the general line and no notice.
    const std::vector<Case> cases{
        {RecordingEnd::diskFull, "The disk is full, " + kept, {"The disk is full, " + kept + "."}},
        {RecordingEnd::deviceLost,
         "The microphone or the sound of the computer could not be recorded any more, " + kept,
         {"The microphone or the sound of the computer could not be recorded any more, " + kept + "."}},
        {RecordingEnd::sleep, "The computer went to sleep, " + kept, {"The computer went to sleep, " + kept + "."}},
        {RecordingEnd::stop, "Something went wrong; see Diagnostics", {}},
    };
    SyncCoordinator coordinator(baseConfig(), deps());
    for (const Case& each : cases) {
        SCOPED_TRACE(recordingEndTable.toRaw(each.end));
        const auto recording = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
        test::writeOpusPackets(recording.audioPart(), 150);
        // Breaks the store step in the same way for each reason, so the rows differ only in how
        // the recording ended.
        fs::remove(recording.dir / ".manifest.json");
        fs::create_directory(recording.dir / ".manifest.json");
        const JobReport report = coordinator.finishRecording(recording, each.end, VideoFinish::drop());
        EXPECT_EQ(report.outcome, Outcome::failure);
        ASSERT_TRUE(report.problem);
        EXPECT_EQ(report.problem->description(), each.line);
        std::vector<std::string> bodies;
        for (const NotificationKind& notice : report.notifications) {
            EXPECT_EQ(notice.title(), "Recording stopped");
            bodies.push_back(notice.body());
        }
        EXPECT_EQ(bodies, each.notices);
        EXPECT_TRUE(fs::exists(recording.audioPart()));
    }
}

TEST_F(RecordingLane, RecoveryLeavesRecordingsBegunHereAlone) {
    SyncCoordinator coordinator(baseConfig(), deps());
    // Three kinds of recording that look unfinished on disk: one still running here, one whose
    // finish failed here, and one from an earlier run. Recovery may take only the last.
    const auto inProgress = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    const auto failed = *coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt).recording;
    // 102400 random bytes are not an Opus file, so there is audio data but the finish cannot store
    // it.
    std::string noise(100 << 10, '\0');
    fillRandom(noise.data(), noise.size());
    test::writeFile(failed.audioPart(), noise);
    EXPECT_EQ(coordinator.finishRecording(failed, RecordingEnd::stop, VideoFinish::drop()).outcome, Outcome::failure);
    const ActiveRecording old = leftover("local-old");
    // Two half-made folders: the one that carries the running recording's identifier must stay,
    // while the one that belongs to nothing in progress is cleared away.
    fs::create_directories(monthFolder() / ("." + inProgress.id + ".new"));
    fs::create_directories(monthFolder() / ".local-half.new");

    const auto report = coordinator.recoverRecordings();
    EXPECT_EQ(report.outcome, Outcome::success);
    // Comparing the whole map also shows that the failed recording was not tried again by the
    // coordinator that began it.
    EXPECT_EQ(report.finished, (std::map<std::string, RecordingFinish>{
                                   {old.id, RecordingFinish::stored({old.dir, *manifestIn(old.dir), false})}}));
    EXPECT_FALSE(manifestIn(inProgress.dir)->audio);
    EXPECT_FALSE(manifestIn(failed.dir)->audio);
    EXPECT_TRUE(fs::exists(monthFolder() / ("." + inProgress.id + ".new")));
    EXPECT_FALSE(fs::exists(monthFolder() / ".local-half.new"));
    EXPECT_FALSE(fs::exists(lockOf(old.id)));
}

// Another copy of the program, started some other way, captures a recording
// in a second process: its folder looks unfinished, but it is not left behind.
TEST_F(RecordingLane, RecoverySkipsARecordingAnotherProcessIsCapturing) {
    // Through the first pipe the child reports its identifier; the second keeps it alive until the
    // parent closes its end.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The fork comes before the parent builds its coordinator, so the child starts without a copy
    // of it and makes its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        SyncCoordinator other(baseConfig(), deps());
        const auto begun = other.beginRecording(RecordingMode::audioOnly, std::nullopt);
        const std::string id = begun.recording ? begun.recording->id : std::string();
        // If the begin failed, the identifier is empty and nothing is written. The parent then
        // meets the end of the pipe and fails without waiting out its 30 s.
        if (::write(ready[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) ::_exit(2);
        ::close(ready[1]);
        // Blocks with the recording still in progress. The _exit that follows runs no destructors,
        // so the child leaves without finishing.
        char byte;
        (void)::read(release[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    std::string id(38, '\0');
    ASSERT_TRUE(readWithin(ready[0], id.data(), id.size(), std::chrono::seconds(30)));
    ::close(ready[0]);

    SyncCoordinator coordinator(baseConfig(), deps());
    // A true leftover beside the running capture shows that recovery did its work and passed over
    // only the other one.
    const ActiveRecording old = leftover("local-old");
    const auto whileCapturing = coordinator.recoverRecordings();
    EXPECT_FALSE(whileCapturing.finished.contains(id));
    EXPECT_TRUE(whileCapturing.finished.at(old.id).isStored());
    EXPECT_NE(std::find(log.lines("record").begin(), log.lines("record").end(),
                        id + ": still being recorded by another copy of the program"),
              log.lines("record").end());

    ::close(release[1]);
    int status = 0;
    // The child must be gone before the second recovery, or its recording would still count as
    // being captured.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // That process is gone without finishing or recording anything: now it
    // is a leftover like any other.
    EXPECT_EQ(coordinator.recoverRecordings().finished.at(id), RecordingFinish::discarded());
}

// A copy of the program records with video and is killed: while it records,
// recovery elsewhere leaves it alone; afterwards the whole pages of its audio
// and the movie written so far are stored.
TEST_F(RecordingLane, AKilledRecordingIsRecoveredWithWhatReachedTheDisk) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        SyncCoordinator other(baseConfig(), deps());
        const auto begun = other.beginRecording(RecordingMode::screen, std::nullopt);
        if (!begun.recording) ::_exit(2);
        OggOpusEncoder encoder(begun.recording->audioPart());
        // O_EXCL makes the open fail if beginning the recording had already created the video
        // part.
        FileDescriptor movie(
            ::open(begun.recording->videoPart().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        // The moov goes first and each fragment follows it, so the file is a movie at whatever
        // fragment the kill cuts it.
        const std::string header = test::moov();
        writeAll(movie.get(), header.data(), header.size());
        std::vector<float> chunk(4800);  // 100 ms
        // 3000 steps with 20 ms of sleep last at least 60 s, so the child is still recording when
        // it is killed, but ends by itself if the parent never gets that far.
        for (std::size_t step = 0; step < 3000; ++step) {
            // The offset of step times 4800 samples lets the tone run on from one chunk to the
            // next.
            test::tone(chunk.data(), chunk.size(), step * chunk.size());
            encoder.append(chunk, OggOpusEncoder::sampleRate);
            // Each fragment's picture lasts 200 ms, ahead of the sound, so
            // wherever the kill cuts, the movie is at least as long as the sound.
            const std::string fragment =
                test::fragmentOf(test::trackFragment(1, std::uint32_t(step) * 9'000, {18'000}));
            writeAll(movie.get(), fragment.data(), fragment.size());
            // The identifier after a second of audio, a mark after five and a half.
            if (step == 10 && ::write(ready[1], begun.recording->id.data(), 38) != 38) ::_exit(3);
            if (step == 55 && ::write(ready[1], "W", 1) != 1) ::_exit(3);
            // Each 100 ms of sound takes about 20 ms, so the child records up to five times faster
            // than real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    std::string id(38, '\0');
    ASSERT_TRUE(readWithin(ready[0], id.data(), id.size(), std::chrono::seconds(30)));
    SyncCoordinator coordinator(baseConfig(), deps());
    // Through the plain store the running capture looks like any leftover; it is the coordinator
    // that has to tell them apart.
    const ActiveRecording recording = store().leftovers().recordings.at(0);
    ASSERT_EQ(recording.id, id);

    // Sizes are taken before the recovery and compared after the child's mark, to show that both
    // files kept growing through it.
    const std::uint64_t audioBefore = sizeOf(recording.audioPart());
    const std::uint64_t videoBefore = sizeOf(recording.videoPart());
    EXPECT_TRUE(coordinator.recoverRecordings().finished.empty());
    char mark = 0;
    ASSERT_TRUE(readWithin(ready[0], &mark, 1, std::chrono::seconds(30)));
    EXPECT_GT(sizeOf(recording.audioPart()), audioBefore);
    EXPECT_GT(sizeOf(recording.videoPart()), videoBefore);
    EXPECT_FALSE(manifestIn(recording.dir)->audio);
    // Both files still have their part names, so the recovery neither renamed nor finished
    // anything.
    EXPECT_EQ(test::namesIn(recording.dir),
              (std::vector<std::string>{".manifest.json", "audio.ogg.part", "video.mov.part"}));

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal rules out that the child had already left through one of its own exits.
    ASSERT_TRUE(WIFSIGNALED(status));
    ::close(ready[0]);

    const auto report = coordinator.recoverRecordings();
    ASSERT_TRUE(report.finished.contains(id));
    ASSERT_TRUE(report.finished.at(id).isStored());
    const Manifest manifest = *manifestIn(recording.dir);
    const std::string audio = test::readFile(recording.dir / "audio.ogg");
    ASSERT_TRUE(manifest.audio);
    // Size and hash are worked out again from the final file, so the manifest must describe the
    // audio as recovered, not as it was when begun.
    EXPECT_EQ(manifest.audio->bytes, audio.size());
    EXPECT_EQ(manifest.audio->sha256, sha256Hex(audio));
    // At the mark the child had appended 56 chunks, or 5.6 s. The bound of 4 s leaves room for
    // sound that had not yet reached the disk in whole pages.
    EXPECT_GE(manifest.durationMs, 4000u);
    ASSERT_TRUE(manifest.video);
    // The pictures run ahead of the sound, so equal durations mean that the movie's length follows
    // the audio.
    EXPECT_EQ(manifest.video->durationMs, manifest.durationMs);
    EXPECT_EQ(manifest.video->bytes, sizeOf(recording.dir / "video.mov"));
    EXPECT_EQ(test::namesIn(recording.dir), (std::vector<std::string>{".manifest.json", "audio.ogg", "video.mov"}));
}

TEST_F(RecordingLane, FreeBytesComeFromTheNearestFolderThatExists) {
    Config config = baseConfig();
    // None of these three levels exists, so the answer has to come from the temporary folder above
    // them.
    config.paths.archive = temp / "not" / "there" / "yet";
    SyncCoordinator coordinator(config, deps());
    const auto free = coordinator.archiveFreeBytes();
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    // Asking for the free space must not create the archive as a side effect.
    EXPECT_FALSE(std::filesystem::exists(temp / "not"));
}

TEST_F(RecordingLane, FreeBytesAreReadThroughTheDependencyForTheArchiveFolder) {
    auto dependencies = deps();
    std::vector<std::filesystem::path> asked;
    // Records each folder it is asked about. The expected list holds one entry, so the archive
    // folder itself is asked for exactly once and the number comes back unchanged.
    dependencies.freeBytes = [&](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
        asked.push_back(folder);
        return 4'999'999'999;
    };
    SyncCoordinator coordinator(baseConfig(), dependencies);
    EXPECT_EQ(coordinator.archiveFreeBytes(), 4'999'999'999u);
    EXPECT_EQ(asked, std::vector<std::filesystem::path>{archive()});
}

}  // namespace
}  // namespace ruvel
