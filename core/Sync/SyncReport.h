#pragma once
// What a sync carries from the download pass up to the job coordinator: the
// kind of sync to run, the pass's report and the run's result. Plain values;
// nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Base/Outcome.h"
#include "Notify/Notification.h"
#include "Refine/RefinePassReport.h"
#include "State/AppState.h"
#include "Sync/SyncPlan.h"
#include "Transcribe/TranscribePassReport.h"

namespace ruvel {

struct SyncOptions {
    // Check every archived recording from Plaud again and verify its audio.
    bool full = false;
    // Refresh, list, scan and plan only; execute and write nothing.
    bool dryRun = false;

    bool operator==(const SyncOptions&) const = default;
};

struct SyncReport {
    SyncPlan plan;
    // The planned actions per kind, then "changed", "removed_in_cloud", "trashed" and "failed".
    std::map<std::string, std::int64_t> counts;
    // In the order the recordings failed.
    std::vector<RunFailure> failures;
    // The Plaud session ended during the pass.
    bool notAuthenticated = false;
    // The text of the error that found the disk full and ended the pass.
    std::optional<std::string> diskFull;
    std::int64_t brokenFolders = 0;
    std::int64_t listed = 0;

    // notAuthenticated, else failure for a full disk, else partialSync when
    // anything failed, else success.
    Outcome outcome() const;

    bool operator==(const SyncReport&) const = default;
};

struct SyncRunResult {
    Outcome outcome;
    // None when the token step failed or the pass threw.
    std::optional<SyncReport> report;
    // The text of the error that ended the download step.
    std::optional<std::string> error;
    // What was written, or tried, as "last_run"; none for a dry or cancelled run.
    std::optional<RunSummary> summary;
    // This run added the session-expired notice.
    bool notifyNotAuthenticated = false;
    std::optional<TranscriptionPhaseSummary> transcription;
    std::optional<RefinePhaseSummary> refine;
    // To post, in order; only a background run has any.
    std::vector<NotificationKind> notifications;
    // Cancelled, and "last_run" not written.
    bool cancelled = false;
};

}  // namespace ruvel
