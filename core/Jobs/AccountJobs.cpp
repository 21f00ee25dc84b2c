#include <optional>

#include "Base/Log.h"
#include "Jobs/SyncCoordinator.h"
#include "Models/ModelError.h"
#include "State/StateStore.h"

namespace ruvel {

namespace {

using Problem = JobProblem::Kind;

// Nothing is stored unless the provider accepted the key; the answer is the
// problem that ends the job, or none for a good key.
std::optional<JobProblem> checkWithProvider(const ProviderClient& client, ModelProvider provider,
                                            std::stop_token cancel) {
    const std::string name(modelProviderTable.toRaw(provider));
    try {
        client.checkKey(cancel);
        return std::nullopt;
    } catch (const Cancelled&) {
        return JobProblem(Problem::cancelled);
    } catch (const ModelError& error) {
        if (std::holds_alternative<ModelError::API>(error.value()) && error.errorClass() == ModelError::Class::key) {
            Log::models.error("%{public}s key rejected (code %{public}s); not stored", name, error.code());
            return JobProblem::keyRejected(provider);
        }
        Log::models.error("cannot check the %{public}s key; not stored", name);
        return JobProblem(Problem::keyCheckFailed);
    } catch (const Error&) {
        Log::models.error("cannot check the %{public}s key; not stored", name);
        return JobProblem(Problem::keyCheckFailed);
    }
}

// A saved key ends the pauses its rejection caused; a pause for the balance stays.
void liftKeyPauses(const Config& config, ModelProvider provider) {
    try {
        StateStore(config.paths.state()).update([&](AppState& state) {
            if (config.transcription().engine == provider && state.transcription.paused == Pause::key) {
                state.transcription.resume();
            }
            const auto paused = state.processing.paused.find(provider);
            if (paused != state.processing.paused.end() && paused->second == Pause::key) {
                state.processing.resume(provider);
            }
        });
    } catch (const Error& error) {
        Log::state.error("cannot write state.json: %s", error.description());
    }
}

}  // namespace

JobReport SyncCoordinator::saveModelKey(ModelProvider provider, const std::string& typed, std::stop_token caller) {
    return perform(
        JobKind::saveModelKey, JobOrigin::user,
        [provider, typed](const Config& config, const Dependencies& deps, JobOrigin origin, JobControl&,
                          std::stop_token cancel) {
            const auto end = [&](std::optional<JobProblem> problem) {
                return JobReport::ending(JobKind::saveModelKey, origin, std::move(problem));
            };
            std::optional<APIKey> key;
            try {
                key = APIKey::parsing(typed);
            } catch (const APIKey::ParseError&) {
                return end(JobProblem(Problem::invalidKey));
            }
            if (!needsKey(provider)) return end(JobProblem(Problem::failed));
            const auto client = providerClient(provider, config, key, deps);
            if (!client) return end(JobProblem(Problem::failed));
            if (auto problem = checkWithProvider(*client, provider, cancel)) return end(std::move(problem));

            const std::string name(modelProviderTable.toRaw(provider));
            try {
                config.modelKeyStore().save(*key, provider);
            } catch (const Error&) {
                Log::models.error("cannot store the %{public}s key", name);
                return end(JobProblem(Problem::failed));
            }
            liftKeyPauses(config, provider);
            Log::models.info("%{public}s key stored", name);
            return end(std::nullopt);
        },
        caller);
}

JobReport SyncCoordinator::removeModelKey(ModelProvider provider, std::stop_token caller) {
    return perform(
        JobKind::removeModelKey, JobOrigin::user,
        [provider](const Config& config, const Dependencies&, JobOrigin origin, JobControl&, std::stop_token) {
            const std::string name(modelProviderTable.toRaw(provider));
            try {
                const bool removed = config.modelKeyStore().remove(provider);
                Log::models.info("%{public}s key removed: %{bool,public}d", name, removed);
                return JobReport::ending(JobKind::removeModelKey, origin, std::nullopt);
            } catch (const Error&) {
                Log::models.error("cannot delete the %{public}s key file", name);
                return JobReport::ending(JobKind::removeModelKey, origin, JobProblem(Problem::failed));
            }
        },
        caller);
}

}  // namespace ruvel
