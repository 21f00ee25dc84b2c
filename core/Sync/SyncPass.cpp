/*
 * Runs a whole sync pass: the session is refreshed, the remote list and the archive are read, a
 * plan is made from both, and its actions are executed one after another. A map of local
 * recordings follows each step that succeeds, while the report gathers counts and failures. A
 * failed recording does not stop the others; an ended session or a full disk ends the loop with
 * the report so far, and a cancellation leaves by exception.
 */
#include <unordered_map>

#include "Base/Log.h"
#include "Sync/SyncExecutor.h"
#include "Sync/SyncRun.h"

namespace ruvel {

namespace {

using LocalRecordings = std::map<std::string, LocalRecording>;
using RemoteByID = std::unordered_map<std::string, const RecordingSummary*>;

// A refused session or an unreachable service names the run's outcome;
// other Plaud errors and everything else pass unchanged.
template <class Call>
auto mappingPlaudErrors(Call&& call) {
    try {
        return call();
    } catch (const PlaudError& error) {
        if (error.isNotAuthenticated()) throw AppError::notAuthenticated();
        if (error.isUnavailable()) throw AppError::unavailable(error.description());
        throw;
    }
}

// Returns nothing when a step has no outcome to count, be it a skip, a changed mark or an action
// whose recording is not found.
std::optional<RecordingOutcome> execute(const SyncExecutor& executor, const SyncAction& action,
                                        const RemoteByID& remote, LocalRecordings& local,
                                        const std::optional<Trash>& trash, Timestamp now, std::stop_token stop) {
    auto entry = local.find(action.id);
    switch (action.kind) {
    case SyncAction::Kind::download:
    case SyncAction::Kind::check: {
        auto summary = remote.find(action.id);
        if (summary == remote.end()) return std::nullopt;
        // The executor gets a copy, so if it throws, the map still holds the entry as it was.
        std::optional<LocalRecording> archived;
        if (entry != local.end()) archived = entry->second;
        // The old file still matches the size in its manifest, so without force the executor would
        // keep it although the recording's duration changed.
        const bool forceAudio = action.reason == CheckReason::durationChanged;
        // Only a full check pays for hashing the archived audio.
        const bool verify = action.reason == CheckReason::full;
        auto result = executor.syncRecording(*summary->second, archived, forceAudio, verify, stop);
        if (result.local) local.insert_or_assign(action.id, std::move(*result.local));
        return result.outcome;
    }
    case SyncAction::Kind::skip: return std::nullopt;
    case SyncAction::Kind::markRemoved:
    case SyncAction::Kind::clearRemoved: {
        if (entry == local.end()) return std::nullopt;
        // Edited as a copy and stored after the write, so a failed write does not leave the map
        // ahead of the disk.
        LocalRecording updated = entry->second;
        const bool mark = action.kind == SyncAction::Kind::markRemoved;
        if (mark) {
            updated.manifest.removedFromCloudAt = now;
        } else {
            updated.manifest.removedFromCloudAt.reset();
        }
        Archive::writeManifest(updated.manifest, updated.dir);
        entry->second = std::move(updated);
        Log::sync.info("%{public}s: manifest updated (%{public}s)", action.id, rawValue(action.kind));
        return std::nullopt;
    }
    case SyncAction::Kind::trashRemoved: {
        if (entry == local.end() || !trash) return std::nullopt;
        entry->second.manifest.removedFromCloudAt = now;
        Archive::writeManifest(entry->second.manifest, entry->second.dir);
        // The mark is on disk before the move, so a failed move leaves it marked.
        Archive::trash(entry->second, *trash);
        // Erased only once the move succeeded; a throw above keeps the recording in the map.
        local.erase(entry);
        Log::sync.info("%{public}s: gone from Plaud; moved to the Trash", action.id);
        return RecordingOutcome::trashed();
    }
    }
    return std::nullopt;
}

// Adds to the map that already holds the plan's counts. A synced recording without a change adds
// nothing, so the key changed is absent when nothing changed.
void count(std::map<std::string, std::int64_t>& counts, const std::optional<RecordingOutcome>& outcome) {
    if (!outcome) return;
    switch (outcome->kind) {
    case RecordingOutcome::Kind::synced:
        if (outcome->changed) ++counts["changed"];
        break;
    case RecordingOutcome::Kind::removedInCloud: ++counts["removed_in_cloud"]; break;
    case RecordingOutcome::Kind::trashed: ++counts["trashed"]; break;
    }
}

}  // namespace

SyncReport SyncRun::pass(PlaudClient& client, const Archive& archive, SyncOptions options, Timestamp now,
                         const std::set<std::string>& deleted, const std::optional<Trash>& trash,
                         const ProgressReporter& progress, const StopRequest& stop, std::stop_token cancel) {
    // Session and listing come before the scan, so a refused session ends the pass before the
    // archive is read. Here it is thrown as an AppError; inside the loop below it is only noted in
    // the report.
    mappingPlaudErrors([&] { return client.ensureFresh(now, cancel); });
    const std::vector<RecordingSummary> remote = mappingPlaudErrors([&] { return client.listAll(cancel); });
    Log::sync.info("list fetched: %{public}ld recordings", static_cast<std::int64_t>(remote.size()));
    ArchiveScan scan = archive.scan();
    // Recordings from elsewhere are left out, since their absence from the remote list says
    // nothing about a removal.
    LocalRecordings local = SyncPlanner::fromPlaud(scan.recordings);
    const auto archived = static_cast<std::int64_t>(local.size());

    SyncReport report;
    report.plan = SyncPlanner::plan(remote, local, options.full, deleted, trash.has_value());
    if (report.plan.suppressedRemovals) {
        Log::sync.error(
            "remote list is empty but the archive holds %{public}ld recordings; not marking anything removed",
            archived);
    }
    if (report.plan.trashHeldBack >= 1) {
        Log::sync.error(
            "%{public}ld of %{public}ld recordings disappeared from Plaud at once; marked as removed, none moved to "
            "the "
            "Trash",
            report.plan.trashHeldBack, archived);
    }
    // Filled before the dry run returns, so a dry run reports what would be done without touching
    // the archive.
    report.counts = report.plan.counts();
    report.brokenFolders = static_cast<std::int64_t>(scan.broken.size());
    report.listed = static_cast<std::int64_t>(remote.size());
    if (options.dryRun) return report;

    RemoteByID remoteByID;
    // Stores pointers into remote, which must stay unchanged while the map is used. For a repeated
    // id the first item is kept.
    for (const auto& item : remote) remoteByID.emplace(item.id, &item);
    const SyncExecutor executor(client, archive, now);
    std::set<std::string> failedIDs;

    // Points into the report's plan, so its actions must not be changed during the loop. Skips are
    // left out: ten actions with seven skips give a total of 3.
    std::vector<const SyncAction*> work;
    for (const auto& action : report.plan.actions) {
        if (action.kind != SyncAction::Kind::skip) work.push_back(&action);
    }
    const int total = static_cast<int>(work.size());
    // The id is passed while a recording is being worked on and null between recordings. With a
    // total of 2 the done values run 0, 0, 1, 1, 2.
    auto step = [&](const std::string* id, int done) {
        PassProgress value{JobPhase::downloading, std::nullopt, done, total, std::nullopt};
        if (id) value.recordingID = *id;
        progress(value);
    };

    if (total > 0) step(nullptr, 0);
    for (int i = 0; i < total; ++i) {
        const SyncAction& action = *work[static_cast<std::size_t>(i)];
        // A stop request takes effect between recordings and lets the current one finish, whereas
        // cancel is handed down into the running step.
        if (stop.isRequested()) {
            Log::sync.info("stop requested; the remaining recordings wait for the next run");
            break;
        }
        // A later action for an id that already failed is passed over but still counts as
        // progress.
        if (failedIDs.contains(action.id)) {
            step(nullptr, i + 1);
            continue;
        }
        step(&action.id, i);
        try {
            count(report.counts, execute(executor, action, remoteByID, local, trash, now, cancel));
        } catch (const Cancelled&) {
            step(nullptr, i + 1);
            throw Cancelled();
        } catch (const std::exception& thrown) {
            // Errors from the executor arrive wrapped and stay as they are; those from marking or
            // trashing are classified here.
            SyncExecutionError error = SyncExecutionError::wrap(thrown);
            if (error.isNotAuthenticated()) {
                Log::sync.error("%{public}s: session ended during sync", action.id);
                // Leaves the loop instead of throwing, so the report keeps the work already done.
                // Neither this recording nor one that hits a full disk is listed among the
                // failures.
                report.notAuthenticated = true;
                step(nullptr, i + 1);
                break;
            }
            // Every recording after it would find no room either.
            if (error.isDiskFull()) {
                Log::sync.error("%{public}s: the disk is full; the sync stops: %s", action.id, error.description());
                report.diskFull = error.description();
                step(nullptr, i + 1);
                break;
            }
            Log::sync.error("%{public}s: %{public}s failed: %s", action.id, rawValue(action.kind), error.description());
            failedIDs.insert(action.id);
            report.failures.push_back(RunFailure{action.id, error.description()});
        }
        step(nullptr, i + 1);
    }
    // The key exists only when something failed.
    if (!report.failures.empty()) report.counts["failed"] = static_cast<std::int64_t>(report.failures.size());
    return report;
}

}  // namespace ruvel
