/*
 * Changes or deletes recordings in the local archive on the user's request. Both public methods
 * first consult recordingsInProgress_ under mutex_, so that a recording still being made is left
 * alone, and then pass the work to perform. An edit goes through a RecordingEditor; a deletion
 * goes to runDelete, which scans the archive, marks the recordings as deleted in the state file
 * and only then moves their folders to the Trash.
 */
#include <algorithm>
#include <set>

#include "Archive/Archive.h"
#include "Archive/ArchiveError.h"
#include "Base/Log.h"
#include "Editor/RecordingEditor.h"
#include "Jobs/SyncCoordinator.h"
#include "State/StateStore.h"

namespace ruvel {

JobReport SyncCoordinator::editRecording(const std::string& id, const RecordingChange& change) {
    const std::string changeKind(change.kind());
    {
        std::lock_guard lock(mutex_);
        // The refusal is answered here, without calling perform. The enclosing block limits the
        // lock to this lookup, so it is released before the job runs.
        if (recordingsInProgress_.contains(id)) {
            Log::archive.notice("%{public}s: %{public}s not saved: still being recorded", id, changeKind);
            return JobReport::ending(JobKind::editRecording, JobOrigin::user, JobProblem(JobProblem::Kind::failed));
        }
    }
    return perform(JobKind::editRecording, JobOrigin::user,
                   [id, change, changeKind](const Config& config, const Dependencies& deps, JobOrigin origin,
                                            JobControl&, std::stop_token) {
                       const RecordingEditor editor{Archive(config.paths.archive, deps.timeZone),
                                                    config.transcription().speakerNames,
                                                    config.processing().renameFolders};
                       try {
                           editor.apply(change, id, deps.clock.now());
                       } catch (const RecordingEditError& error) {
                           Log::archive.error("%{public}s: %{public}s not saved (%{public}s)", id, changeKind,
                                              error.description());
                           // Only an invalid title gets its own message for the user; the other
                           // edit errors become the general failure, with the detail in the log.
                           const auto problem = error.kind() == RecordingEditError::Kind::invalidTitle
                                                    ? JobProblem::Kind::invalidTitle
                                                    : JobProblem::Kind::failed;
                           return JobReport::ending(JobKind::editRecording, origin, JobProblem(problem));
                       }
                       Log::archive.info("%{public}s: %{public}s saved", id, changeKind);
                       return JobReport::ending(JobKind::editRecording, origin);
                   });
}

// Ids still being recorded are dropped before the job starts, so runDelete never sees them and
// does not count them as missing.
JobReport SyncCoordinator::deleteRecordings(const std::vector<std::string>& ids) {
    std::vector<std::string> deletable;
    {
        std::lock_guard lock(mutex_);
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(deletable),
                     [this](const std::string& id) { return !recordingsInProgress_.contains(id); });
    }
    return perform(
        JobKind::deleteRecordings, JobOrigin::user,
        [deletable = std::move(deletable)](const Config& config, const Dependencies& deps, JobOrigin, JobControl&,
                                           std::stop_token) { return runDelete(deletable, config, deps); });
}

JobReport SyncCoordinator::runDelete(const std::vector<std::string>& ids, const Config& config,
                                     const Dependencies& deps) {
    const auto failed = [] {
        return JobReport::ending(JobKind::deleteRecordings, JobOrigin::user, JobProblem(JobProblem::Kind::failed));
    };
    // Declared outside the try block because selected keeps pointers into scan.recordings; the
    // scan must stay alive and unchanged until the last move.
    ArchiveScan scan;
    try {
        scan = Archive(config.paths.archive, deps.timeZone).scan();
    } catch (const ArchiveError& error) {
        Log::archive.error("cannot scan the archive: %{public}s", error.description());
        return failed();
    }

    // Scanned recordings by their manifest's identifier, each once, in the order asked.
    std::vector<std::pair<std::string, const LocalRecording*>> selected;
    std::set<std::string> given;
    for (const auto& id : ids) {
        // A repeated id is skipped, since a second move of the same folder would fail. The set
        // also holds ids the archive lacks, which the count of missing ones relies on.
        if (!given.insert(id).second) continue;
        if (auto found = scan.recordings.find(id); found != scan.recordings.end()) {
            selected.emplace_back(found->first, &found->second);
        }
    }

    // The mark comes first: a recording whose move fails is still never downloaded again.
    const Timestamp now = deps.clock.now();
    // If the marks cannot be written, the job ends before anything is moved.
    try {
        StateStore(config.paths.state()).update([&](AppState& state) {
            for (const auto& [id, recording] : selected) state.deleted[id] = now;
        });
    } catch (const std::exception& error) {
        Log::state.error("cannot write state.json: %s", std::string(error.what()));
        return failed();
    }

    // A failed move is counted and the loop goes on, so one bad folder does not hold back the
    // rest.
    long failures = 0;
    for (const auto& [id, recording] : selected) {
        try {
            deps.trash.move(recording->dir);
            Log::archive.info("%{public}s: moved to the Trash", id);
        } catch (const std::exception& error) {
            ++failures;
            Log::archive.error("%{public}s: not moved to the Trash (%{public}s)", id,
                               ArchiveError::wrap(error, "trash").description());
        }
    }
    // For the ids a, b, a, x with only a and b in the archive, given holds 3 and selected 2, so 1
    // is missing; if moving b fails, 1 is moved and 1 failed.
    const auto moved = static_cast<long>(selected.size()) - failures;
    const auto missing = static_cast<long>(given.size() - selected.size());
    Log::archive.info("%{public}ld recording(s) moved to the Trash, %{public}ld failed, %{public}ld not in the archive",
                      moved, failures, missing);
    // One failed move makes the whole report a failure, even when others were moved. Missing ids
    // do not.
    if (failures > 0) return failed();
    return JobReport::ending(JobKind::deleteRecordings, JobOrigin::user);
}

}  // namespace ruvel
