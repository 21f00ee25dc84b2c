#pragma once
// One whole sync: the token file, the download pass over every recording at
// Plaud, then the transcription and processing phases handed in by the
// caller, summed up into an outcome (the exit code) and recorded as
// "last_run" in state.json. `run` never throws: failures end up in its
// result or a log line. `pass` is the download half; it fails only before its
// first action (refresh, listing, scan) or with Cancelled.

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

#include "Archive/Archive.h"
#include "Archive/Trash.h"
#include "Base/JobProgress.h"
#include "Config/Config.h"
#include "HTTP/Transport.h"
#include "Plaud/PlaudClient.h"
#include "Sync/SyncReport.h"
#include "Time/TimeZone.h"
#include "Time/WallClock.h"

namespace ruvel {

struct SyncRun {
    SyncRun() = delete;

    // Each phase receives the outcome so far and may return none; it must
    // not throw and must be callable from any thread.
    using TranscriptionPhase = std::function<std::optional<TranscriptionPhaseSummary>(Outcome)>;
    using RefinePhase = std::function<std::optional<RefinePhaseSummary>(Outcome)>;
    // The report of the pass, or the error that ended the download step.
    using DownloadResult = std::variant<SyncReport, std::exception_ptr>;

    // `cancel` is the job's cancellation; `stop` asks to stop after the
    // recording in hand. `trash` reaches the pass only when the settings'
    // trash_removed_recordings is on. A background run refused for want of a
    // session announces it once per login, and only when it found a token
    // file: a session that ended, not one never begun or logged out of.
    static SyncRunResult run(const Config& config, Transport& api, Transport& storage, SyncOptions options,
                             WallClock clock, PlaudClient::Options clientOptions, TimeZone timeZone, bool background,
                             const TranscriptionPhase& transcription, const RefinePhase& refine,
                             const std::optional<Trash>& trash, const ProgressReporter& progress,
                             const StopRequest& stop, std::stop_token cancel = {});

    // Refresh, list, scan, plan, then each action in order. Refresh and
    // listing failures become AppError notAuthenticated or unavailable, or
    // stay the PlaudError; a scan failure is its ArchiveError. Failures of
    // single actions are recorded in the report.
    static SyncReport pass(PlaudClient& client, const Archive& archive, SyncOptions options, Timestamp now,
                           const std::set<std::string>& deleted, const std::optional<Trash>& trash,
                           const ProgressReporter& progress, const StopRequest& stop, std::stop_token cancel = {});

    // The outcome of the download step alone: the report's, or the error's.
    static Outcome outcome(const DownloadResult& download);
    // The final outcome and the "last_run" record of a run.
    static std::pair<Outcome, RunSummary> summarize(const DownloadResult& download,
                                                    const std::optional<TranscriptionPhaseSummary>& transcription,
                                                    const std::optional<RefinePhaseSummary>& refine,
                                                    Timestamp startedAt, Timestamp finishedAt);
};

}  // namespace ruvel
