/*
 * Begins, finishes and recovers recordings, each refused while the old agent is installed.
 * `beginRecording` registers an identifier, takes its lock file and only then creates the
 * recording; `finishRecording` stores it, releases the lock and may queue it for transcription.
 * `recoverRecordings` handles what is left on disk, passing over recordings begun in this process
 * and those whose lock it cannot take. The sets and the lock map are shared under mutex_, while
 * the disk work of storing and recovering runs without it.
 */
#include <system_error>

#include "Base/Log.h"
#include "Jobs/SyncCoordinator.h"
#include "Record/VideoSpace.h"

namespace ruvel {

namespace {

using Problem = JobProblem::Kind;

JobReport laneReport(JobKind kind, std::optional<JobProblem> problem) {
    return JobReport::ending(kind, JobOrigin::user, std::move(problem));
}

// The lock file a capturing process holds for one recording; none for an
// identifier that cannot be part of a file name.
std::optional<std::filesystem::path> recordingLockPath(const Config& config, const std::string& id) {
    // A slash would lead into another folder, and a NUL would cut the path short in system calls.
    // With "recording-" and ".lock" around it, an identifier of 200 bytes gives a name of 215,
    // below the usual limit of 255.
    if (id.empty() || id.size() > 200 || id.find('/') != std::string::npos || id.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return config.paths.appSupport / ("recording-" + id + ".lock");
}

// Removes the lock file while the lock is still held, then lets the lock go.
void dropRecordingLock(std::map<std::string, SyncLock>& locks, const Config& config, const std::string& id) {
    // An identifier without a held lock is passed over, so this may be called after a failed
    // acquire.
    const auto held = locks.find(id);
    if (held == locks.end()) return;
    if (auto path = recordingLockPath(config, id)) {
        // A file that cannot be removed must not keep the lock from being released.
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    locks.erase(held);
}

}  // namespace

RecordingStore SyncCoordinator::recordingStore(const Config& config) const {
    return RecordingStore{Archive(config.paths.archive, dependencies_.timeZone)};
}

// Returns a copy, so the caller can read it without the lock.
std::set<std::string> SyncCoordinator::recordingsInProgress() const {
    std::lock_guard lock(mutex_);
    return recordingsInProgress_;
}

std::set<std::string> SyncCoordinator::waitingForTranscription() const {
    std::lock_guard lock(mutex_);
    return waitingForTranscription_;
}

std::optional<std::uint64_t> SyncCoordinator::archiveFreeBytes() const {
    return dependencies_.freeBytes(config().paths.archive);
}

// Empty means the job may go on. runsWhileQuitting lifts only the refusal for quitting; the old
// agent blocks the job either way. Takes mutex_, so the caller must not hold it.
std::optional<JobReport> SyncCoordinator::laneRefusal(JobKind kind, bool runsWhileQuitting) {
    const std::string kindText(jobKindTable.toRaw(kind));
    if (dependencies_.legacyAgentPresent()) {
        Log::app.notice("%{public}s held: the old background agent is still installed", kindText);
        return JobReport::plain(kind, JobOrigin::user, Outcome::failure, JobProblem(Problem::heldByLegacyAgent));
    }
    std::lock_guard lock(mutex_);
    if (quitting_ && !runsWhileQuitting) {
        Log::app.info("%{public}s not started: quitting", kindText);
        return laneReport(kind, JobProblem(Problem::cancelled));
    }
    return std::nullopt;
}

// Checks the space and the lane first, so a refusal leaves nothing to undo. On success the report
// carries the new recording, and its lock stays held in recordingLocks_ after the return.
JobReport SyncCoordinator::beginRecording(RecordingMode mode, std::optional<std::uint64_t> freeBytes) {
    const JobKind kind = JobKind::beginRecording;
    // Answered even while quitting: the space is what the user can act on.
    if (hasVideo(mode) && !VideoSpace::allowsStart(freeBytes)) {
        Log::record.notice("%{public}s recording refused: not enough space", recordingModeTable.toRaw(mode));
        return laneReport(kind, JobProblem(Problem::notEnoughSpaceForVideo));
    }
    if (auto refused = laneRefusal(kind, false)) return *refused;

    const std::string id = RecordingStore::newID();
    Config current;
    {
        // The identifier is registered before anything is on disk, so a recovery running at the
        // same time can tell that the recording is ours. The config is copied once, and all later
        // steps use the same folders.
        std::lock_guard lock(mutex_);
        current = config_;
        begunHere_.insert(id);
        recordingsInProgress_.insert(id);
    }
    // Undoes the registration and drops the lock if it was taken; begunHere_ keeps the identifier.
    // It locks mutex_ itself, which works because the guard in the try block below is gone before
    // its handler runs.
    const auto fail = [&](const std::string& reason) {
        Log::record.error("cannot begin a recording: %{public}s", reason);
        std::lock_guard lock(mutex_);
        recordingsInProgress_.erase(id);
        dropRecordingLock(recordingLocks_, current, id);
        return laneReport(kind, JobProblem(Problem::failed));
    };
    try {
        // Taken before the folder exists, so no other copy of the program
        // ever sees the recording unlocked while it is captured.
        SyncLock held = SyncLock::acquire(*recordingLockPath(current, id));
        // Locked only after the acquire, so the file work does not hold up other users of mutex_.
        std::lock_guard lock(mutex_);
        recordingLocks_.emplace(id, std::move(held));
    } catch (const Error& error) {
        return fail(error.description());
    }
    ActiveRecording recording;
    try {
        recording = recordingStore(current).begin(id, dependencies_.clock.now());
    } catch (const Error& error) {
        return fail(error.description());
    }
    Log::record.info("%{public}s: mode %{public}s", id, recordingModeTable.toRaw(mode));
    JobReport report = laneReport(kind, std::nullopt);
    report.recording = std::move(recording);
    return report;
}

// Whether the recording is stored, refused or fails, control reaches the clean-up at the end.
// There is no early return, since one would leave the recording marked as in progress with its
// lock held.
JobReport SyncCoordinator::finishRecording(const ActiveRecording& recording, RecordingEnd end,
                                           const VideoFinish& video) {
    const JobKind kind = JobKind::finishRecording;
    // True lets a recording be stored while the program quits.
    std::optional<JobReport> report = laneRefusal(kind, true);
    const Config current = config();
    if (!report) {
        try {
            RecordingFinish finish = recordingStore(current).finish(recording, video, dependencies_.clock.now());
            report = laneReport(kind, std::nullopt);
            if (auto notice = NotificationKind::afterRecording(end, finish)) report->notifications.push_back(*notice);
            report->finished.emplace(recording.id, std::move(finish));
        } catch (const Error& error) {
            Log::record.error("%{public}s: cannot store the recording (%{public}s); recovered at the next launch",
                              recording.id, error.description());
            // Nothing is lost: the person learns why the recording ended and that it is kept.
            report = laneReport(kind, isByItself(end) ? JobProblem::recordingKept(end) : JobProblem(Problem::failed));
            // The notice is chosen without a finish here, as nothing was stored.
            if (auto notice = NotificationKind::afterRecording(end, std::nullopt)) {
                report->notifications.push_back(*notice);
            }
        }
    }
    // Capture has ended whatever became of the recording: a failed or
    // refused finish is left for recovery.
    const auto finished = report->finished.find(recording.id);
    // Queued only if it was stored, the program is not quitting and transcription is possible. A
    // refused or failed report has no entry in `finished`, so it is not queued.
    const bool queue = finished != report->finished.end() && finished->second.isStored() && end != RecordingEnd::quit &&
                       dependencies_.canTranscribe(current);
    // One lock covers the whole change, so no reader sees the recording gone from one set and not
    // yet in the other.
    std::lock_guard lock(mutex_);
    recordingsInProgress_.erase(recording.id);
    dropRecordingLock(recordingLocks_, current, recording.id);
    if (queue) waitingForTranscription_.insert(recording.id);
    // Called with mutex_ held, and also when this recording was not queued, as others may be
    // waiting.
    transcribeWaiting();
    return *report;
}

// Reports under the kind finishRecording, with one entry in `finished` for what the store
// recovered. Unlike a finish, it is refused while quitting.
JobReport SyncCoordinator::recoverRecordings() {
    const JobKind kind = JobKind::finishRecording;
    if (auto refused = laneRefusal(kind, false)) return *refused;
    const Config current = config();
    const RecordingStore store = recordingStore(current);
    RecordingLeftovers leftovers;
    try {
        leftovers = store.leftovers();
    } catch (const Error& error) {
        Log::record.error("cannot recover recordings: %{public}s", error.description());
        return laneReport(kind, JobProblem(Problem::failed));
    }
    {
        std::lock_guard lock(mutex_);
        // The exclusion must follow the scan: a recording begun during the scan is in begunHere_
        // before its folder exists, so it is left out here.
        leftovers = leftovers.excluding(begunHere_);
    }
    // A recording another running copy still captures holds its lock; the
    // locks taken here are kept until the recovery is done.
    std::map<std::string, SyncLock> probed;
    std::set<std::string> captured;
    for (const std::string& id : leftovers.ids()) {
        const auto path = recordingLockPath(current, id);
        // An identifier that cannot have a lock file is not counted as captured, so it is still
        // recovered.
        if (!path) continue;
        try {
            probed.emplace(id, SyncLock::acquire(*path));
        } catch (const Error& error) {
            // Any failure to take the lock leaves the recording alone; the kind of error decides
            // only which message is logged.
            captured.insert(id);
            const auto* appError = dynamic_cast<const AppError*>(&error);
            if (appError && appError->kind() == AppError::Kind::locked) {
                Log::record.notice("%{public}s: still being recorded by another copy of the program", id);
            } else {
                Log::record.error("%{public}s: cannot tell whether it is still being recorded: %s", id,
                                  error.description());
            }
        }
    }
    JobReport report = laneReport(kind, std::nullopt);
    // With leftovers a, b and c, and b locked elsewhere, a and c are recovered and b stays as it
    // is. The probed locks are dropped only afterwards, so no other copy can take up the same
    // recording meanwhile.
    report.finished = store.recover(leftovers.excluding(captured), dependencies_.clock.now());
    while (!probed.empty()) dropRecordingLock(probed, current, probed.begin()->first);
    return report;
}

}  // namespace ruvel
