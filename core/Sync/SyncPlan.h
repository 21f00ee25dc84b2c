#pragma once
// The sync planner: compares the recordings listed at Plaud with the archive
// and decides, per recording, one step of a sync pass. Archived recordings
// are fetched again only for a stated reason, an empty listing never marks
// anything removed, and vanished recordings go to the Trash only when few
// vanish at once from an account that still lists some of the archive.
// Pure values and functions; nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Base/EnumTable.h"
#include "Plaud/PlaudRecords.h"

namespace ruvel {

// Why an archived recording is checked again.
enum class CheckReason { noAudio, filesMissing, durationChanged, startChanged, full };

inline constexpr EnumTable checkReasonTable{std::array{
    std::pair{CheckReason::noAudio, std::string_view("noAudio")},
    std::pair{CheckReason::filesMissing, std::string_view("filesMissing")},
    std::pair{CheckReason::durationChanged, std::string_view("durationChanged")},
    std::pair{CheckReason::startChanged, std::string_view("startChanged")},
    std::pair{CheckReason::full, std::string_view("full")},
}};

// "no audio", "audio missing", "duration changed", "start time changed", "full".
std::string_view description(CheckReason reason);

struct SyncAction {
    enum class Kind { download, check, skip, markRemoved, clearRemoved, trashRemoved };

    static constexpr EnumTable kindTable{std::array{
        std::pair{Kind::download, std::string_view("download")},
        std::pair{Kind::check, std::string_view("check")},
        std::pair{Kind::skip, std::string_view("skip")},
        std::pair{Kind::markRemoved, std::string_view("mark_removed")},
        std::pair{Kind::clearRemoved, std::string_view("clear_removed")},
        std::pair{Kind::trashRemoved, std::string_view("trash_removed")},
    }};

    static SyncAction download(std::string id) { return {Kind::download, std::move(id), std::nullopt}; }
    static SyncAction check(std::string id, CheckReason reason) { return {Kind::check, std::move(id), reason}; }
    static SyncAction skip(std::string id) { return {Kind::skip, std::move(id), std::nullopt}; }
    static SyncAction markRemoved(std::string id) { return {Kind::markRemoved, std::move(id), std::nullopt}; }
    static SyncAction clearRemoved(std::string id) { return {Kind::clearRemoved, std::move(id), std::nullopt}; }
    static SyncAction trashRemoved(std::string id) { return {Kind::trashRemoved, std::move(id), std::nullopt}; }

    Kind kind;
    std::string id;
    // Present exactly for a check.
    std::optional<CheckReason> reason;

    // "check 42 (duration changed)", else the kind's raw value, a blank and the id.
    std::string description() const;

    bool operator==(const SyncAction&) const = default;
};

std::string_view rawValue(SyncAction::Kind kind);

struct SyncPlan {
    std::vector<SyncAction> actions;
    // The listing was empty while the archive held recordings from Plaud.
    bool suppressedRemovals = false;
    // Ids to leave the state's list of recordings the user deleted.
    std::set<std::string> forgetDeleted;
    // Vanished recordings only marked removed under the safety rules.
    std::int64_t trashHeldBack = 0;

    // The number of actions per kind raw value; kinds without actions have no entry.
    std::map<std::string, std::int64_t> counts() const;

    bool operator==(const SyncPlan&) const = default;
};

struct SyncPlanner {
    SyncPlanner() = delete;

    static constexpr std::int64_t trashMaxCount = 5;
    static constexpr double trashMaxShare = 0.25;

    // The recordings that came from Plaud (no origin), keys unchanged.
    static std::map<std::string, LocalRecording> fromPlaud(const std::map<std::string, LocalRecording>& local);

    // `local` may be the whole scan: recordings with an origin are left out here.
    static SyncPlan plan(const std::vector<RecordingSummary>& remote,
                         const std::map<std::string, LocalRecording>& local, bool full,
                         const std::set<std::string>& deleted, bool trashRemoved);
};

}  // namespace ruvel
