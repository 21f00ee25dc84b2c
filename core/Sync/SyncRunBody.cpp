/*
 * Runs one sync from start to finish and decides what is written to the state file. `download`
 * does the token, listing and action work and turns whatever is thrown into a value, so `run` can
 * go on with either a report or an error. The outcome so far decides whether the two phases run,
 * transcription first, and `summarize` folds the parts into one record. Dry and cancelled runs
 * return before the state is written; otherwise the record, the deletion marks to drop and the
 * notice flags go into a single update.
 */
#include <memory>

#include "Base/Log.h"
#include "Plaud/TokenStore.h"
#include "Refine/RefineNotices.h"
#include "State/StateStore.h"
#include "Sync/SyncRun.h"
#include "Transcribe/TranscribeNotices.h"

namespace ruvel {

namespace {

// Only the cancellation itself counts, not an error that wraps one.
bool isCancellation(const SyncRun::DownloadResult& download) {
    const auto* failure = std::get_if<std::exception_ptr>(&download);
    if (!failure) return false;
    try {
        // The type behind an exception_ptr can be tested only by throwing it again.
        std::rethrow_exception(*failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

SyncRun::DownloadResult download(const Config& config, Transport& api, Transport& storage, SyncOptions options,
                                 WallClock clock, PlaudClient::Options clientOptions, const TimeZone& timeZone,
                                 const std::optional<Trash>& trash, const ProgressReporter& progress,
                                 const StopRequest& stop, std::stop_token cancel, Timestamp startedAt,
                                 bool& foundTokens) {
    try {
        std::optional<TokenSet> tokens;
        try {
            tokens = TokenStore(config.paths.tokens()).load();
        } catch (const Error& error) {
            throw ContextError("cannot read tokens", error);
        }
        if (!tokens) throw AppError::notAuthenticated();
        // Set as soon as tokens are loaded and kept when a later step throws, so `run` can tell a
        // session that ended from one that was not there.
        foundTokens = true;

        // `clock` is this function's own copy, so `run` can still read the time after the pass.
        clientOptions.clock = std::move(clock);
        PlaudClient client(config, std::move(*tokens), api, storage, std::move(clientOptions));
        const Archive archive(config.paths.archive, timeZone);
        std::set<std::string> deleted;
        // Only the ids matter to the planner, which does not download these recordings again.
        for (const auto& entry : StateStore(config.paths.state()).load().deleted) deleted.insert(entry.first);
        std::optional<Trash> handed;
        if (config.settings.trashRemovedRecordings) handed = trash;
        return SyncRun::pass(client, archive, options, startedAt, deleted, handed, progress, stop, cancel);
    } catch (...) {
        return std::current_exception();
    }
}

}  // namespace

SyncRunResult SyncRun::run(const Config& config, Transport& api, Transport& storage, SyncOptions options,
                           WallClock clock, PlaudClient::Options clientOptions, TimeZone timeZone, bool background,
                           const TranscriptionPhase& transcription, const RefinePhase& refine,
                           const std::optional<Trash>& trash, const ProgressReporter& progress, const StopRequest& stop,
                           std::stop_token cancel) {
    // Read once: the same instant is the pass's `now` and the start time in the summary.
    const Timestamp startedAt = clock.now();
    Log::sync.info("sync started (full: %{bool,public}d, dry run: %{bool,public}d)", options.full, options.dryRun);

    // Without a token file there is no session to have ended: the user never
    // logged in, or logged out.
    bool foundTokens = false;
    const DownloadResult downloaded = download(config, api, storage, options, clock, std::move(clientOptions), timeZone,
                                               trash, progress, stop, cancel, startedAt, foundTokens);
    // Points into `downloaded`, which lives until the function returns. It is null when the step
    // ended in an error, so test it before each use.
    const SyncReport* report = std::get_if<SyncReport>(&downloaded);
    const Outcome soFar = outcome(downloaded);

    SyncRunResult result{soFar, {}, {}, {}, false, {}, {}, {}, false};
    // A cancelled job starts no phase: a new pass might upload to a paid service.
    // Nor does a full disk: what a paid service returned could not be kept.
    // Asked again before each phase: a cancel may come while the one before runs.
    const auto stopped = [&] { return cancel.stop_requested() || stop.isRequested(); };
    const bool phases = allowsTranscription(soFar) && !(report && report->diskFull);
    if (transcription && phases && !stopped()) result.transcription = transcription(soFar);
    // The phase's own report counts beside the two stop signals: it keeps the refine phase from
    // starting and, further down, "last_run" from being written.
    const bool transcriptionCancelled =
        result.transcription && result.transcription->pass && result.transcription->pass->cancelled;
    if (refine && phases && !transcriptionCancelled && !stopped()) {
        result.refine = refine(soFar);
    }
    const Timestamp finishedAt = clock.now();

    auto [finalOutcome, summary] = summarize(downloaded, result.transcription, result.refine, startedAt, finishedAt);
    result.outcome = finalOutcome;
    if (report) {
        result.report = *report;
    } else {
        result.error = summary.error;
    }
    // The caller gets the outcome and the report or error, but `summary` stays empty and no notice
    // is derived.
    if (options.dryRun) return result;

    // `stop` is left out on purpose of this test: a run asked to stop after the recording in hand
    // still records what it did.
    const bool cancelled = cancel.stop_requested() || isCancellation(downloaded) || transcriptionCancelled ||
                           (result.refine && result.refine->pass && result.refine->pass->cancelled);
    if (cancelled) {
        Log::sync.info("sync cancelled; last_run not written");
        result.cancelled = true;
        return result;
    }

    // Read afresh and written back under the state mutex, so a change made
    // meanwhile (the settings, another job) is kept. The notices are derived
    // even when the file cannot be written.
    std::vector<NotificationKind> notices;
    bool sessionExpired = false;
    // Set inside the lambda, so the handler below knows whether the update failed before or after
    // the lambda ran.
    bool recorded = false;
    // Named again: a lambda may not capture structured bindings everywhere yet (clang 14).
    const Outcome outcome = finalOutcome;
    const auto& lastRun = summary;
    const auto record = [&](AppState& state) {
        recorded = true;
        state.lastRun = lastRun;
        if (report) {
            for (const auto& id : report->plan.forgetDeleted) state.deleted.erase(id);
        }
        // A run in the foreground leaves the notice flags alone, so a later background run can
        // still announce what it finds.
        if (!background) return;
        if (outcome == Outcome::notAuthenticated && !state.authNotificationSent) {
            // Keeps later background runs from repeating the notice. It is set even without a
            // token file, where `foundTokens` is false and no notice is sent.
            state.authNotificationSent = true;
            sessionExpired = foundTokens;
        }
        if (result.transcription && result.transcription->pass) {
            auto events = TranscribeNotices::events(state.transcription, *result.transcription->pass,
                                                    config.transcription().lowCreditHours);
            notices.insert(notices.end(), events.begin(), events.end());
        }
        if (result.refine && result.refine->pass) {
            auto events = RefineNotices::events(state.processing, *result.refine->pass);
            notices.insert(notices.end(), events.begin(), events.end());
        }
    };
    const StateStore store(config.paths.state(), clock);
    try {
        store.update(record);
    } catch (const std::exception& error) {
        Log::state.error("cannot write state.json: %s", std::string(error.what()));
        // If the update failed before calling `record`, it is applied to a state loaded here and
        // then dropped, just to derive the notices. If it had already run, a second call would add
        // the notices twice.
        if (!recorded) {
            AppState unreadable = store.load();
            record(unreadable);
        }
    }
    if (sessionExpired) {
        result.notifications.push_back({NotificationKind::SessionExpired{}});
        result.notifyNotAuthenticated = true;
    }
    result.notifications.insert(result.notifications.end(), notices.begin(), notices.end());
    Log::sync.info("sync finished with exit code %{public}ld", static_cast<std::int64_t>(exitCode(finalOutcome)));
    // Moved only now, because `record` reads the summary through `lastRun` and may run as late as
    // the handler above.
    result.summary = std::move(summary);
    return result;
}

}  // namespace ruvel
