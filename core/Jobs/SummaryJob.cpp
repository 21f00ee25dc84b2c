/*
 * Asks the configured model for a new summary of one recording, as a job in the coordinator's
 * lane. The body first settles the provider's key, any stored pause and whether the recording
 * exists. It then asks for the model's output limit, runs the executor and turns the outcome into
 * a report. A key or quota error also pauses the provider in state.json, and a local server that
 * cannot be reached is reported as not running.
 */
#include <algorithm>
#include <string>

#include "Archive/Archive.h"
#include "Base/Log.h"
#include "Config/LiveModelClients.h"
#include "Jobs/SyncCoordinator.h"
#include "Refine/RefineExecutor.h"
#include "State/StateStore.h"

namespace ruvel {

namespace {

// Serves both as the default, when the model's own limit is unknown, and as the ceiling for a
// larger one.
constexpr std::int64_t maxSummaryTokens = 16000;

JobReport ended(std::optional<JobProblem> problem) {
    return JobReport::ending(JobKind::regenerateSummary, JobOrigin::user, std::move(problem));
}

JobReport unavailable(SummaryUnavailableReason reason) {
    return ended(JobProblem::summaryUnavailable(std::move(reason)));
}

// The provider waits for the user until the key or the balance is mended.
JobReport pausedFor(const Config& config, ModelProvider provider, Pause reason) {
    // A failed write is only logged: the report still tells why the summary stopped, though the
    // pause is not stored.
    try {
        StateStore(config.paths.state()).update([&](AppState& state) { state.processing.pause(provider, reason); });
    } catch (const std::exception& error) {
        Log::state.error("cannot write state.json: %s", std::string(error.what()));
    }
    return unavailable({SummaryUnavailableReason::Paused{provider, reason}});
}

JobReport localNotRunning() {
    JobReport report = unavailable({SummaryUnavailableReason::NotRunning{ModelProvider::local}});
    // enter hands this map to the coordinator, where false means the server was found not running.
    report.modelServers = {{ModelProvider::local, false}};
    return report;
}

std::string orDash(const std::optional<std::string>& text) { return text.value_or("-"); }

}  // namespace

JobReport SyncCoordinator::regenerateSummary(const std::string& id, std::stop_token caller) {
    return perform(
        JobKind::regenerateSummary, JobOrigin::user,
        [id](const Config& config, const Dependencies& deps, JobOrigin, JobControl& control, std::stop_token cancel) {
            return runRegenerateSummary(id, config, deps, control, cancel);
        },
        caller);
}

JobReport SyncCoordinator::runRegenerateSummary(const std::string& id, const Config& config, const Dependencies& deps,
                                                JobControl& control, std::stop_token cancel) {
    const RefinePass::Settings settings = RefinePass::Settings::of(config);
    std::set<ModelProvider> ready;
    std::optional<APIKey> key;
    if (settings.summary) {
        const ModelProvider provider = settings.summary->provider;
        try {
            key = storedKey(config, provider);
            // A provider counts as ready with a key or when it needs none. An unreadable key
            // leaves the set empty, and the planner below decides from that.
            if (key || !needsKey(provider)) ready.insert(provider);
        } catch (const std::exception& error) {
            Log::models.error("%{public}s key unreadable: %{public}s", std::string(rawValue(provider)),
                              std::string(error.what()));
        }
    }
    // Decided before any request or scan.
    const AppState state = StateStore(config.paths.state()).load();
    if (auto reason = RefinePlanner::summaryUnavailable(config.processing(), ready, state.processing.paused)) {
        Log::models.info("%{public}s: summary not asked for (%{public}s)", id, reason->description());
        return unavailable(*reason);
    }
    // Relies on the planner: it has to return a reason whenever no summary model is set, or this
    // would read an empty optional.
    const ModelChoice model = *settings.summary;
    const std::unique_ptr<ModelClient> client =
        ModelClients::live(model.provider, config, key, deps.models, deps.sleeper);
    if (!client) return ended(JobProblem(JobProblem::Kind::failed));

    const Archive archive(config.paths.archive, deps.timeZone);
    ArchiveScan scan;
    try {
        scan = archive.scan();
    } catch (const std::exception& error) {
        Log::archive.error("cannot scan the archive: %{public}s", std::string(error.what()));
        return ended(JobProblem(JobProblem::Kind::failed));
    }
    const auto found = scan.recordings.find(id);
    if (found == scan.recordings.end()) {
        Log::models.error("%{public}s: no such recording; no summary", id);
        return ended(JobProblem(JobProblem::Kind::failed));
    }

    Archive::removeStaleTemporaries(found->second);
    const ProgressReporter progress = control.reporter();
    progress(PassProgress{JobPhase::summarising, id, 0, 1, std::nullopt});
    // Each return below sends this closing step first, failed ones included, so the progress does
    // not stay at 0 of 1.
    const auto closing = [&] { progress(PassProgress{JobPhase::summarising, std::nullopt, 1, 1, std::nullopt}); };

    std::int64_t limit = maxSummaryTokens;
    const auto limits = RefinePass::outputLimits(*client, cancel);
    // Only a rejected key or an unreachable local server ends the job here. After any other error
    // the summary is still tried with the default limit.
    if (const auto* error = std::get_if<ModelError>(&limits)) {
        const auto* api = std::get_if<ModelError::API>(&error->value());
        if (api && api->errorClass == ModelError::Class::key) {
            closing();
            return pausedFor(config, model.provider, Pause::key);
        }
        if (model.provider == ModelProvider::local && error->isConnectionFailure()) {
            closing();
            return localNotRunning();
        }
    } else {
        const auto& known = std::get<RefinePass::OutputLimits>(limits);
        if (const auto entry = known.find(model.model); entry != known.end()) limit = entry->second;
    }
    // A listed limit of 8000 stays 8000, one of 64000 becomes 16000, and an unlisted model keeps
    // 16000.
    limit = std::min(limit, maxSummaryTokens);

    Log::models.info("%{public}s: summary on request with %{public}s %{public}s", id,
                     std::string(rawValue(model.provider)), model.model);
    const RefineExecutor executor{archive, settings.speakerNames, settings.renameFolders};
    try {
        executor.summarize(found->second, model, *client, limit, deps.clock, cancel);
    } catch (const std::exception& thrown) {
        closing();
        // Tested first, so that whatever error a stopped request ends with counts as cancelled,
        // not as failed.
        if (dynamic_cast<const Cancelled*>(&thrown) || cancel.stop_requested()) {
            return ended(JobProblem(JobProblem::Kind::cancelled));
        }
        const auto* refineError = dynamic_cast<const RefineError*>(&thrown);
        // Gives other exceptions the same shape for the log line below. modelError is taken from
        // this copy, which lives to the end of the handler.
        const RefineError error = refineError ? *refineError : RefineError::io("unexpected error");
        const ModelError* modelError = error.modelError();
        const auto status = error.status();
        Log::models.error(
            "%{public}s: summary on request failed (%{public}s, class %{public}s, status %{public}s, code %{public}s, "
            "request id %{public}s)",
            id, std::string(rawValue(model.provider)), std::string(modelErrorClassTable.toRaw(error.errorClass())),
            status ? std::to_string(*status) : std::string("-"), error.code(), orDash(error.requestID()));
        // Without a model error there is no provider to pause and no server to mark.
        if (!modelError) return ended(JobProblem(JobProblem::Kind::failed));
        if (model.provider == ModelProvider::local && modelError->isConnectionFailure()) return localNotRunning();
        const auto* api = std::get_if<ModelError::API>(&modelError->value());
        if (api && api->errorClass == ModelError::Class::quota) return pausedFor(config, model.provider, Pause::quota);
        if (api && api->errorClass == ModelError::Class::key) return pausedFor(config, model.provider, Pause::key);
        // Other model errors store no pause, so this failure does not block the next request.
        return ended(JobProblem(JobProblem::Kind::failed));
    }
    closing();
    JobReport report = ended(std::nullopt);
    if (model.provider == ModelProvider::local) report.modelServers = {{ModelProvider::local, true}};
    return report;
}

}  // namespace ruvel
