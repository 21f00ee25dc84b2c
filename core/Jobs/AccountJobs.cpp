/*
 * Runs the jobs a user starts for their account: signing in and out of the service, and storing or
 * removing a model provider's API key. Each public method hands a lambda to perform, which
 * supplies the configuration, dependencies, origin and stop token; the lambda turns its outcome,
 * errors included, into a JobReport. Saving a key runs in a strict order: parse, check with the
 * provider, store, then lift pauses. Login and key saving also write the state file, but a failed
 * write there is only logged and does not change the report.
 */
#include <optional>

#include "Base/Log.h"
#include "Jobs/SyncCoordinator.h"
#include "Models/ModelError.h"
#include "Plaud/TokenStore.h"
#include "State/StateStore.h"

namespace ruvel {

namespace {

using Problem = JobProblem::Kind;

// Nothing is stored unless the provider accepted the key; the answer is the
// problem that ends the job, or none for a good key.
std::optional<JobProblem> checkWithProvider(const ProviderClient& client, ModelProvider provider,
                                            std::stop_token cancel) {
    // The table's raw name is copied into a string because the log calls in the handlers below
    // need it.
    const std::string name(modelProviderTable.toRaw(provider));
    try {
        client.checkKey(cancel);
        return std::nullopt;
    } catch (const Cancelled&) {
        return JobProblem(Problem::cancelled);
    } catch (const ModelError& error) {
        // Both conditions must hold for a rejection: the provider answered with an API error and
        // that error is of the key class. A network failure, or an API error of another class,
        // says nothing about the key and ends as keyCheckFailed.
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
            // Transcription has one pause for whichever engine is configured, so it is lifted only
            // when that engine is the provider whose key was saved. With engine A configured,
            // saving a key for B leaves the transcription pause alone.
            if (config.transcription().engine == provider && state.transcription.paused == Pause::key) {
                state.transcription.resume();
            }
            // Processing pauses are kept per provider. Looking up with find avoids adding an entry
            // for a provider that was not paused.
            const auto paused = state.processing.paused.find(provider);
            if (paused != state.processing.paused.end() && paused->second == Pause::key) {
                state.processing.resume(provider);
            }
        });
    } catch (const Error& error) {
        // The key is already stored at this point, so a failed write leaves the pauses in place
        // and the save still reports success.
        Log::state.error("cannot write state.json: %s", error.description());
    }
}

}  // namespace

// Signs in through the browser, then clears the expiry notice flag and fetches the nickname. Only
// the sign-in itself decides the outcome.
JobReport SyncCoordinator::login(std::stop_token caller) {
    return perform(
        JobKind::login, JobOrigin::user,
        [](const Config& config, const Dependencies& deps, JobOrigin origin, JobControl&, std::stop_token cancel) {
            const TokenStore store(config.paths.tokens());
            const auto open = [&](const URL& page, Auth::BrowserFailed failed, std::stop_token ended) {
                if (deps.openBrowser) deps.openBrowser(page.text(), std::move(failed), std::move(ended));
            };
            try {
                Auth::login(deps.loginParameters(config), store, *deps.api, deps.clock, open, cancel);
            } catch (const Cancelled&) {
                Log::auth.info("login cancelled");
                return JobReport::ending(JobKind::login, origin, JobProblem(Problem::cancelled));
            } catch (const Error& error) {
                // A stop can surface as some other error than Cancelled, so the token is asked
                // before the error counts as a failed login.
                if (cancel.stop_requested()) {
                    Log::auth.info("login cancelled");
                    return JobReport::ending(JobKind::login, origin, JobProblem(Problem::cancelled));
                }
                Log::auth.error("login failed: %s", error.description());
                // Uses plain instead of ending because the outcome comes from the error; ending
                // would turn any problem into Outcome::failure.
                return JobReport::plain(JobKind::login, origin, outcomeOf(error), JobProblem(Problem::loginFailed));
            }
            try {
                // A later expiry of this sign-in is announced again.
                StateStore(config.paths.state()).update([](AppState& state) { state.authNotificationSent = false; });
            } catch (const Error& error) {
                Log::state.error("cannot write state.json: %s", error.description());
            }
            JobReport report = JobReport::ending(JobKind::login, origin, std::nullopt);
            report.nickname = fetchNickname(config, deps, cancel);
            return report;
        },
        caller);
}

// Ends the session. All three results of Auth::logout, including a failed revoke call and no
// session at all, end as success; only a thrown Error makes the job fail.
JobReport SyncCoordinator::logout(std::stop_token caller) {
    return perform(
        JobKind::logout, JobOrigin::user,
        [](const Config& config, const Dependencies& deps, JobOrigin origin, JobControl&, std::stop_token cancel) {
            try {
                const LogoutResult result = Auth::logout(TokenStore(config.paths.tokens()), config.apiBase, *deps.api,
                                                         deps.clientOptions.retry, deps.clientOptions.sleeper, cancel);
                if (std::holds_alternative<LogoutResult::Revoked>(result.value)) {
                    Log::auth.info("logged out");
                } else if (std::holds_alternative<LogoutResult::NotLoggedIn>(result.value)) {
                    Log::auth.info("logout: there was no session");
                } else {
                    Log::auth.error("logged out; the revoke call failed");
                }
                return JobReport::ending(JobKind::logout, origin, std::nullopt);
            } catch (const Error& error) {
                Log::auth.error("logout failed: %s", error.description());
                return JobReport::ending(JobKind::logout, origin, JobProblem(Problem::failed));
            }
        },
        caller);
}

// The lambda copies the typed text, so it does not depend on the caller's string. Every exit
// before the save leaves the stored key as it was.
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
            // The client is built with the key just typed, so the check tests that key before it
            // replaces anything in the store.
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
            // Pauses are lifted only after the save has succeeded. Done earlier, a failed save
            // would resume work that was paused over a rejected key without a new key to use.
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
                // The result only goes to the log: finding no key to remove is also a success.
                // Pauses are not touched here.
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
