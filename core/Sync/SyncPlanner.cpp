/*
 * Turns the cloud's listing and the local archive into an ordered list of actions; nothing is
 * executed here. `plan` first walks the listing by start time and gives a recording a check, a
 * skip or a download, or nothing when it is only in the deleted set. It then looks for archived
 * recordings that the listing lacks and appends their removals. An empty listing ends the plan
 * before that second part.
 */
#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "Sync/SyncPlan.h"

namespace ruvel {

std::string_view description(CheckReason reason) {
    switch (reason) {
    case CheckReason::noAudio: return "no audio";
    case CheckReason::filesMissing: return "audio missing";
    case CheckReason::durationChanged: return "duration changed";
    case CheckReason::startChanged: return "start time changed";
    case CheckReason::full: return "full";
    }
    return "";
}

std::string_view rawValue(SyncAction::Kind kind) { return SyncAction::kindTable.toRaw(kind); }

std::string SyncAction::description() const {
    // Only a check that carries a reason names it. The `ruvel::` is needed because this member
    // hides the free function of the same name.
    if (kind == Kind::check && reason) return "check " + id + " (" + std::string(ruvel::description(*reason)) + ")";
    return std::string(rawValue(kind)) + " " + id;
}

std::map<std::string, std::int64_t> SyncPlan::counts() const {
    std::map<std::string, std::int64_t> counts;
    for (const auto& action : actions) ++counts[std::string(rawValue(action.kind))];
    return counts;
}

std::map<std::string, LocalRecording> SyncPlanner::fromPlaud(const std::map<std::string, LocalRecording>& local) {
    std::map<std::string, LocalRecording> kept;
    for (const auto& [id, recording] : local) {
        // The source is walked in key order, so the end is the right hint and each insertion takes
        // constant time.
        if (recording.manifest.isFromPlaud()) kept.emplace_hint(kept.end(), id, recording);
    }
    return kept;
}

namespace {

// The first reason that holds, in the planner's order of precedence.
std::optional<CheckReason> checkReason(const RecordingSummary& remote, const LocalRecording& local, bool full) {
    const Manifest& manifest = local.manifest;
    if (!manifest.audio) return CheckReason::noAudio;
    if (local.filesMissing) return CheckReason::filesMissing;
    if (remote.duration != manifest.durationMs) return CheckReason::durationChanged;
    if (remote.startAt != manifest.startAt) return CheckReason::startChanged;
    // Comes last, so a full pass still reports a more specific reason when one holds.
    if (full) return CheckReason::full;
    return std::nullopt;
}

}  // namespace

SyncPlan SyncPlanner::plan(const std::vector<RecordingSummary>& remote,
                           const std::map<std::string, LocalRecording>& local, bool full,
                           const std::set<std::string>& deleted, bool trashRemoved) {
    // The archive's recordings from Plaud, looked up in place rather than copied.
    auto archived = [&](const std::string& id) -> const LocalRecording* {
        auto found = local.find(id);
        // An archived recording that is not from Plaud counts as absent, so a listed item with its
        // id would be planned as a download.
        return found != local.end() && found->second.manifest.isFromPlaud() ? &found->second : nullptr;
    };
    std::size_t archivedCount = 0;
    for (const auto& entry : local) archivedCount += entry.second.manifest.isFromPlaud() ? 1 : 0;

    // Ascending start time; a stable sort keeps the list order of equal times.
    std::vector<std::size_t> order(remote.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remote[a].startAt < remote[b].startAt; });

    SyncPlan plan;
    plan.actions.reserve(remote.size());
    for (std::size_t index : order) {
        const RecordingSummary& item = remote[index];
        if (const LocalRecording* recording = archived(item.id)) {
            // The recording is listed again, so its removal mark is cleared before the check or
            // skip; one item can thus yield two actions.
            if (recording->manifest.removedFromCloudAt) plan.actions.push_back(SyncAction::clearRemoved(item.id));
            if (auto reason = checkReason(item, *recording, full)) {
                plan.actions.push_back(SyncAction::check(item.id, *reason));
            } else {
                plan.actions.push_back(SyncAction::skip(item.id));
            }
        } else if (!deleted.contains(item.id)) {
            plan.actions.push_back(SyncAction::download(item.id));
        }
    }

    std::unordered_set<std::string_view> listed;
    listed.reserve(remote.size());
    for (const auto& item : remote) listed.insert(item.id);

    for (const auto& id : deleted) {
        // A deletion mark is dropped once the recording is archived again, or when a listing with
        // content no longer has it. Absence from an empty listing proves nothing.
        if (archived(id) || (!remote.empty() && !listed.contains(id))) plan.forgetDeleted.insert(id);
    }

    // Taken at face value, an empty listing would declare the whole archive removed. The flag
    // tells the caller that removals were left out.
    if (remote.empty() && archivedCount > 0) {
        plan.suppressedRemovals = true;
        return plan;
    }

    std::vector<const Manifest*> gone;
    // Becomes true when the listing and the archive share at least one recording. Without such a
    // match nothing goes to the trash, only marks are planned.
    bool recognised = false;
    for (const auto& [id, recording] : local) {
        const Manifest& manifest = recording.manifest;
        if (!manifest.isFromPlaud()) continue;
        if (listed.contains(manifest.id.str())) {
            recognised = true;
        } else if (!manifest.removedFromCloudAt) {
            // One already marked as removed is left out, so it is not handled twice and does not
            // count towards the trash limits.
            gone.push_back(&manifest);
        }
    }
    std::sort(gone.begin(), gone.end(), [](const Manifest* a, const Manifest* b) {
        if (a->startAt != b->startAt) return a->startAt < b->startAt;
        return a->id.str() < b->id.str();
    });

    const auto goneCount = static_cast<std::int64_t>(gone.size());
    // Both limits must be exceeded. With limits of, say, 10 and 0.2, 12 gone out of 50 are too
    // many, but 12 out of 100 are not, since 12 is below 20.
    const bool tooMany = goneCount > trashMaxCount &&
                         static_cast<double>(goneCount) > static_cast<double>(archivedCount) * trashMaxShare;
    const bool toTrash = trashRemoved && !tooMany && recognised;
    for (const Manifest* manifest : gone) {
        std::string id = manifest->id;
        plan.actions.push_back(toTrash ? SyncAction::trashRemoved(std::move(id))
                                       : SyncAction::markRemoved(std::move(id)));
    }
    plan.trashHeldBack = trashRemoved && !toTrash ? goneCount : 0;
    return plan;
}

}  // namespace ruvel
