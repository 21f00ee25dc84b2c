/*
 * Carries out a processing pass: it scans the archive, tidies it, plans, and then takes the
 * recordings with runnable steps one at a time, cleanup before summary. A PassRun holds the data
 * of one run; each step's outcome goes into its sets of failed and waiting recordings, its servers
 * found down and the caller's pauses, and later steps consult these before they call a model.
 * finish() derives the report from the same data. The member run() wraps this between loading and
 * storing the processing section of state.json, and phase() turns its exceptions into a log line.
 */
#include <algorithm>
#include <exception>

#include "Base/Log.h"
#include "Base/RetryWait.h"
#include "Refine/RefineExecutor.h"
#include "Refine/RefineNotices.h"
#include "Refine/RefinePass.h"

namespace ruvel {

namespace {

std::string_view stepName(RefineStep step) { return refineStepTable.toRaw(step); }

// Only the local server counts as down. A connection failure of another provider is recorded
// against the recording like other step failures.
bool isServerDown(const ModelError& error) {
    return error.provider() == ModelProvider::local && error.isConnectionFailure();
}

void logError(const std::string& id, RefineStep step, const ModelChoice& model, const RefineError& error) {
    const auto status = error.status();
    const auto requestID = error.requestID();
    Log::models.error(
        "%{public}s: %{public}s failed (%{public}s, class %{public}s, status %{public}s, code %{public}s, request id "
        "%{public}s)",
        id, stepName(step), rawValue(model.provider), modelErrorClassTable.toRaw(error.errorClass()),
        status ? std::to_string(*status) : std::string("-"), error.code(), requestID.value_or("-"));
}

// What is left of a failed step for the run to do.
enum class AfterFailure { nextStep, finishRun };

// The working data of one run and its per-recording steps.
class PassRun {
public:
    // Apart from the stop token the arguments are kept by reference and must outlive the run.
    // RefinePass::run builds the object and runs it in one expression.
    PassRun(const RefinePass::Clients& clients, const Archive& archive, const RefinePass::Settings& settings,
            ProcessingState& state, const WallClock& clock, const ProgressReporter& progress, const StopRequest& stop,
            std::stop_token cancel)
        : clients_(clients),
          archive_(archive),
          settings_(settings),
          state_(state),
          clock_(clock),
          progress_(progress),
          stop_(stop),
          cancel_(std::move(cancel)),
          executor_{archive, settings.speakerNames, settings.renameFolders} {}

    // Call once per object: finish() moves the report out and the working sets are not reset.
    RefinePassReport run(const RefinePassOptions& options);

private:
    // False when the run ends with this recording.
    bool handle(const RefineAction& action, int index, int total);
    // Sorts the exception of a step into cancelled, stopped, server down, provider paused or
    // recorded failure. It sets `held` when the step stays pending and otherwise leaves it alone.
    // A manifest that cannot be written makes it throw, which ends the run.
    AfterFailure failed(const std::string& id, RefineStep step, const ModelChoice& model, std::exception_ptr failure,
                        bool& held);
    void markDown(ModelProvider provider);
    // The step's output-token cap; none when the step is held.
    std::optional<std::int64_t> outputCap(const ModelChoice& model, const ModelClient& client);
    RefinePassReport finish();

    const RefinePass::Clients& clients_;
    const Archive& archive_;
    const RefinePass::Settings& settings_;
    // The caller's section: pauses set here outlast the run once the caller stores it.
    ProcessingState& state_;
    const WallClock& clock_;
    const ProgressReporter& progress_;
    const StopRequest& stop_;
    std::stop_token cancel_;
    RefineExecutor executor_;

    RefinePass::Scan scan_;
    // Transcript hashes as they were at planning time; a recording without one has no entry.
    std::map<std::string, std::string> hashes_;
    // Recordings with a final failure, whether the plan already showed it or this run caused it.
    std::set<std::string> failed_;
    // Filled from the plan; afterwards handle() only takes recordings out, so those the run never
    // reaches stay counted.
    std::set<std::string> waiting_;
    // Kept for this run only, so the next run tries the server again.
    std::set<ModelProvider> down_;
    // One entry per provider already asked. An empty entry means the limits are unknown and is not
    // asked for again.
    std::map<ModelProvider, RefinePass::OutputLimits> limits_;
    RefinePassReport report_;
};

RefinePassReport PassRun::run(const RefinePassOptions& options) {
    // Taken before the scan, so scanning and tidying use up part of the time budget too.
    const Timestamp startedAt = clock_.now();
    scan_ = archive_.scan().recordings;
    // Has to come before the candidates are built, so that the plan sees the cleared failures. The
    // ids limit which failures are cleared, but quota pauses go for every provider; key pauses
    // stay. A dry run skips this and plans with the old failures and pauses in place.
    if (options.retryFailed && !options.dryRun) {
        RefinePass::clearFailures(archive_, scan_, options.ids);
        // A copy, because resume() may change the map while the loop goes through it.
        const auto paused = state_.paused;
        for (const auto& [provider, pause] : paused) {
            if (pause != Pause::quota) continue;
            Log::models.info("retry requested; clearing the %{public}s quota pause", rawValue(provider));
            state_.resume(provider);
        }
    }
    const auto candidates = RefinePlanner::candidates(scan_);
    for (const RefineCandidate& candidate : candidates) {
        if (candidate.transcriptSHA256) hashes_[candidate.id] = *candidate.transcriptSHA256;
    }
    // These manifest and folder changes come before the first model call, so an exception from
    // them ends the run before a generation request is sent.
    if (!options.dryRun) {
        RefinePass::recordHashes(archive_, scan_, candidates);
        if (settings_.renameFolders) RefinePass::nameFolders(archive_, scan_, candidates, options.ids, progress_);
    }
    RefinePlanOptions planning{settings_.cleanup, settings_.summary,     {},
                               state_.paused,     settings_.maxAttempts, options.ids};
    // Ready means that a client exists; a chosen provider without a key may have none.
    for (const auto& [provider, client] : clients_) planning.ready.insert(provider);
    report_.actions = RefinePlanner::plan(candidates, planning, startedAt);
    for (const RefineAction& action : report_.actions) {
        if (action.isFailed()) failed_.insert(action.id);
        if (action.isWaiting()) waiting_.insert(action.id);
    }
    // The report of a dry run has the plan with its failed and waiting recordings, while the
    // counts of work done stay zero.
    if (options.dryRun) return finish();

    // The pointers lead into report_.actions, which must not grow or be reordered until the loop
    // is over.
    std::vector<const RefineAction*> work;
    for (const RefineAction& action : report_.actions) {
        if (action.cleanup.isRun() || action.summary.isRun()) work.push_back(&action);
    }
    if (work.empty()) return finish();
    const int total = static_cast<int>(work.size());
    progress_({work[0]->cleanup.isRun() ? JobPhase::cleaningUp : JobPhase::summarising, std::nullopt, 0, total,
               std::nullopt});
    // The three checks stand between recordings, so the budget never cuts off one that has begun:
    // with 900 seconds, a recording reached at 899 is started and one reached at 900 is not.
    // Cancellation is tested first because only it marks the report as cancelled.
    for (int index = 0; index < total; ++index) {
        if (cancel_.stop_requested()) {
            report_.cancelled = true;
            break;
        }
        if (clock_.now() - startedAt >= options.timeBudget) {
            Log::models.info("time budget used; the remaining recordings wait for the next run");
            break;
        }
        if (stop_.isRequested()) {
            Log::models.info("stop requested; the remaining recordings wait for the next run");
            break;
        }
        if (!handle(*work[static_cast<std::size_t>(index)], index, total)) break;
    }
    return finish();
}

bool PassRun::handle(const RefineAction& action, int index, int total) {
    const std::string& id = action.id;
    // A planned cleanup must succeed in this run before the summary may start, so that no summary
    // is made from a transcript still waiting for its cleanup. Without a planned cleanup the
    // summary can go ahead.
    bool summaryAllowed = !action.cleanup.isRun();
    if (auto recording = scan_.find(id); recording != scan_.end()) Archive::removeStaleTemporaries(recording->second);
    // Set when a step could not be finished now but remains to be done.
    bool held = false;
    std::optional<JobPhase> lastPhase;
    bool finishRun = false;

    for (RefineStep step : {RefineStep::cleanup, RefineStep::summary}) {
        const bool isCleanup = step == RefineStep::cleanup;
        const RefineDecision& decision = isCleanup ? action.cleanup : action.summary;
        const auto& chosen = isCleanup ? settings_.cleanup : settings_.summary;
        if (!decision.isRun() || !chosen) continue;
        const ModelChoice& model = *chosen;
        auto client = clients_.find(model.provider);
        // Checked again for each step because the plan may be outdated: a quota failure on the
        // first recording pauses the provider, and later steps that need it are held here without
        // sending a request.
        if ((!isCleanup && !summaryAllowed) || state_.paused.contains(model.provider) ||
            down_.contains(model.provider) || client == clients_.end() || !scan_.contains(id)) {
            held = true;
            continue;
        }
        // This call can itself pause the provider or mark its server down, and then gives no cap.
        const auto cap = outputCap(model, *client->second);
        if (!cap) {
            held = true;
            continue;
        }
        const JobPhase phase = isCleanup ? JobPhase::cleaningUp : JobPhase::summarising;
        lastPhase = phase;
        progress_({phase, id, index, total, std::nullopt});
        Log::models.info("%{public}s: %{public}s with %{public}s %{public}s", id, stepName(step),
                         rawValue(model.provider), model.model);
        // A new counter for each step, so its total can be added to the report even when the step
        // throws.
        const CountingClient counting(*client->second);
        std::exception_ptr failure;
        // The exception is only kept here and dealt with after the block. That way the requests
        // are counted first, and an error thrown while recording the failure leaves the run
        // instead of being caught here.
        try {
            LocalRecording& recording = scan_.at(id);
            if (isCleanup) {
                const auto onChunk = [&](int done, int chunks) {
                    progress_({JobPhase::cleaningUp, id, index, total, PassProgress::Part{done, chunks}});
                };
                // The new manifest goes back into the scan, so a summary that follows starts from
                // the result of the cleanup.
                recording.manifest =
                    executor_.cleanup(recording, model, counting, *cap, clock_, stop_, onChunk, cancel_);
                ++report_.cleaned;
                summaryAllowed = true;
            } else {
                recording = executor_.summarize(recording, model, counting, *cap, clock_, cancel_);
                ++report_.summarised;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        report_.requests += counting.count();
        if (failure && failed(id, step, model, failure, held) == AfterFailure::finishRun) {
            finishRun = true;
            break;
        }
    }
    // A run that ends inside a recording leaves it waiting.
    if (finishRun) return false;
    // A temporary cleanup failure sets `held`, and the recording stays waiting. After a final one
    // the summary is held as well, but the recording is in failed_ and so counts as failed, not as
    // waiting.
    if (!held || failed_.contains(id)) waiting_.erase(id);
    // When every step was held no phase was started, and the planned one is reported. The
    // recording counts as done in the progress either way.
    const JobPhase phase = lastPhase.value_or(action.cleanup.isRun() ? JobPhase::cleaningUp : JobPhase::summarising);
    progress_({phase, std::nullopt, index + 1, total, std::nullopt});
    return true;
}

// Lists a provider's models at most once if the listing gives limits or fails for an ordinary
// reason, which leaves them unknown. A rejected key or a server that is down leaves no entry, but
// the pause or the mark in down_ keeps later steps from getting here.
std::optional<std::int64_t> PassRun::outputCap(const ModelChoice& model, const ModelClient& client) {
    auto known = limits_.find(model.provider);
    if (known == limits_.end()) {
        auto listed = RefinePass::outputLimits(client, cancel_);
        if (const auto* error = std::get_if<ModelError>(&listed)) {
            const auto* api = std::get_if<ModelError::API>(&error->value());
            if (api && api->errorClass == ModelError::Class::key) {
                state_.pause(model.provider, Pause::key);
                return std::nullopt;
            }
            if (isServerDown(*error)) {
                markDown(model.provider);
                return std::nullopt;
            }
            known = limits_.emplace(model.provider, RefinePass::OutputLimits{}).first;
        } else {
            known = limits_.emplace(model.provider, std::get<RefinePass::OutputLimits>(std::move(listed))).first;
        }
    }
    auto limit = known->second.find(model.model);
    return RefineSteps::maxOutputTokens(limit == known->second.end() ? std::nullopt
                                                                     : std::optional<std::int64_t>(limit->second));
}

void PassRun::markDown(ModelProvider provider) {
    // insert() reports whether the provider is new, so the error is logged once per run.
    if (down_.insert(provider).second) {
        Log::models.error("%{public}s: the model server is not running; its steps wait", rawValue(provider));
    }
}

AfterFailure PassRun::failed(const std::string& id, RefineStep step, const ModelChoice& model,
                             std::exception_ptr failure, bool& held) {
    std::optional<RefineError> error;
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
    } catch (const RefineStopped&) {
        // When the job is cancelled as well, control falls through with no error set and the run
        // is reported as cancelled.
        if (!cancel_.stop_requested()) {
            Log::models.info("%{public}s: stopped between cleanup chunks; done next run", id);
            return AfterFailure::finishRun;
        }
    } catch (const RefineError& refineError) {
        error = refineError;
    } catch (...) {
        // An exception of unknown type is treated as an I/O failure, so it is recorded and retried
        // like others and does not end the run.
        error = RefineError::io("unexpected error");
    }
    // After a cancellation even a real error is dropped, so a failure the cancellation may have
    // caused uses up no attempt.
    if (!error || cancel_.stop_requested()) {
        Log::models.info("%{public}s: cancelled; done next run", id);
        report_.cancelled = true;
        return AfterFailure::finishRun;
    }
    // Comes before the logging and recording below: a server that is not running is no fault of
    // the recording and must not cost it an attempt.
    if (const ModelError* modelError = error->modelError(); modelError && isServerDown(*modelError)) {
        markDown(model.provider);
        held = true;
        return AfterFailure::nextStep;
    }
    logError(id, step, model, *error);
    if (const ModelError* modelError = error->modelError()) {
        const auto* api = std::get_if<ModelError::API>(&modelError->value());
        // Quota and key failures concern the provider, not the recording. They pause the provider
        // and write no failure entry, so the attempt count stays as it was.
        if (api && (api->errorClass == ModelError::Class::quota || api->errorClass == ModelError::Class::key)) {
            state_.pause(model.provider, api->errorClass == ModelError::Class::quota ? Pause::quota : Pause::key);
            held = true;
            return AfterFailure::nextStep;
        }
    }
    auto found = scan_.find(id);
    if (found == scan_.end()) return AfterFailure::nextStep;
    auto hash = hashes_.find(id);
    const bool final = RefinePass::recordFailure(archive_, found->second, step, *error,
                                                 hash == hashes_.end() ? std::string() : hash->second,
                                                 settings_.maxAttempts, clock_.now());
    report_.failures.push_back(RunFailure{id, error->description()});
    if (final) {
        failed_.insert(id);
    } else {
        held = true;
    }
    return AfterFailure::nextStep;
}

// Walks the actions in plan order to give failedIDs that order, and takes the pauses from the
// state, so those from before the run appear too.
RefinePassReport PassRun::finish() {
    for (const RefineAction& action : report_.actions) {
        if (failed_.contains(action.id) &&
            std::find(report_.failedIDs.begin(), report_.failedIDs.end(), action.id) == report_.failedIDs.end()) {
            report_.failedIDs.push_back(action.id);
        }
    }
    report_.waiting = static_cast<std::int64_t>(waiting_.size());
    const auto providers = settings_.providers();
    for (const auto& [provider, pause] : state_.paused) {
        if (providers.contains(provider)) report_.paused[provider] = pause;
    }
    if (providers.contains(ModelProvider::local)) {
        // True means only that the server was not found down, which also holds when no step called
        // it.
        report_.modelServers[ModelProvider::local] = !down_.contains(ModelProvider::local);
    }
    return std::move(report_);
}

}  // namespace

RefinePassReport RefinePass::run(const Clients& modelClients, const Archive& folders, const Settings& passSettings,
                                 ProcessingState& processing, const RefinePassOptions& options, const WallClock& clock,
                                 const ProgressReporter& reporter, const StopRequest& stopRequest,
                                 std::stop_token cancel) {
    return PassRun(modelClients, folders, passSettings, processing, clock, reporter, stopRequest, std::move(cancel))
        .run(options);
}

RefinePassReport RefinePass::run(const RefinePassOptions& options, const WallClock& clock,
                                 std::stop_token cancel) const {
    ProcessingState processing = state.load().processing;
    std::optional<RefinePassReport> report;
    std::exception_ptr failure;
    try {
        report = run(clients, archive, settings, processing, options, clock, progress, stop, cancel);
    } catch (...) {
        // Kept until the state is stored, so that pauses set before the failure are not lost.
        failure = std::current_exception();
    }
    // Other passes may have changed the state meanwhile: only this section is replaced.
    try {
        state.update([&](AppState& current) { current.processing = std::move(processing); });
    } catch (const Error& error) {
        // Takes the place of a failure of the pass itself, which is rethrown only when the state
        // could be written.
        throw ContextError("cannot write state.json", error);
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*report);
}

std::optional<RefinePhaseSummary> RefinePass::phase(const RefinePassOptions& options, const WallClock& clock,
                                                    std::stop_token cancel) const {
    try {
        const RefinePassReport report = run(options, clock, std::move(cancel));
        Log::models.info("%{public}s", report.summaryLine());
        return report.phaseSummary();
    } catch (const std::exception& error) {
        const auto* described = dynamic_cast<const Error*>(&error);
        Log::models.error("processing pass failed: %s",
                          described ? described->description() : std::string(error.what()));
        return std::nullopt;
    }
}

std::vector<NotificationKind> RefinePass::notifications(const RefinePassReport& report) const {
    std::vector<NotificationKind> notices;
    // The notices are worked out from the section as stored, so call this after run() has written
    // its pauses.
    state.update([&](AppState& current) { notices = RefineNotices::events(current.processing, report); });
    return notices;
}

bool RefinePass::recordFailure(const Archive&, LocalRecording& recording, RefineStep step, const RefineError& error,
                               std::string_view transcriptSHA256, std::uint32_t maxAttempts, Timestamp now) {
    Manifest manifest = recording.manifest;
    const auto& previous = manifest.processingError;
    // The count goes on only for the same step on the same transcript. Another step or a changed
    // transcript starts again at 1.
    const std::uint32_t attempts =
        previous && previous->step == step && previous->transcriptSHA256.sameBytes(transcriptSHA256)
            ? previous->attempts + 1
            : 1;
    ProcessingErrorEntry entry;
    entry.step = step;
    entry.code = error.code();
    entry.failureClass = FailureClass::transient;
    if (const ModelError* modelError = error.modelError()) {
        // Only a rejected request or a refused or too long answer is rejected; quota
        // and key failures pause their provider before they get here.
        if (modelError->errorClass() == ModelError::Class::rejected) entry.failureClass = FailureClass::rejected;
        if (auto status = modelError->status(); status && *status >= 0 && *status <= 65535) {
            entry.status = static_cast<std::uint16_t>(*status);
        }
    }
    entry.attempts = attempts;
    entry.lastAttemptAt = now;
    // With maxAttempts 3, transient failures 1 and 2 get a retry time and the third is final. A
    // rejected one is final at once, and a limit of 0 or 1 makes the first failure final.
    const bool final = attempts >= maxAttempts || entry.failureClass != FailureClass::transient;
    if (!final) entry.nextAttemptAt = now + retryWait(attempts);
    entry.transcriptSHA256 = std::string(transcriptSHA256);
    manifest.processingError = std::move(entry);
    // Written before the copy in memory is replaced, so a failed write leaves the scan entry as it
    // was.
    Archive::writeManifest(manifest, recording.dir);
    recording.manifest = std::move(manifest);
    return final;
}

}  // namespace ruvel
