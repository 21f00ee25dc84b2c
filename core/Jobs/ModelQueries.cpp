/*
 * Answers questions put to the model providers and the account outside a sync job: which models a
 * provider offers, what balance is left, what name the account has. Each query copies the config,
 * finds a key or tokens, builds a client for this one call and turns failures into its own kind of
 * answer. `models` throws ModelListError, while the balance and the nickname come back empty. A
 * model listing also updates the shared set of model servers that are not running, which mutex_
 * guards.
 */
#include <optional>

#include "Base/Log.h"
#include "Config/LiveModelClients.h"
#include "HTTP/CurlTransport.h"
#include "Jobs/SyncCoordinator.h"
#include "Models/ModelError.h"
#include "Plaud/PlaudClient.h"
#include "Plaud/TokenStore.h"
#include "Scribe/ElevenLabsClient.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

namespace {

// The ElevenLabs client for a key: over the injected transport when there is
// one, else over a transport of its own. Its calls carry JSON only, so
// nothing is laid out in the folder handed to the transport.
ScribeClient scribeClient(const Config& config, const APIKey& key, const SyncCoordinator::Dependencies& deps) {
    auto transport = deps.scribe;
    if (!transport) transport = std::make_shared<CurlTransport>(CurlTransport::upload(config.paths.appSupport));
    return {config.modelAPIBase(ModelProvider::elevenlabs),
            key,
            std::move(transport),
            ScribeClient::retryPolicy,
            deps.sleeper,
            ScribeClient::uploadTimeout};
}

// The log messages take a text, so an absent status becomes "-": 404 gives "404", no status gives
// "-".
std::string statusText(std::optional<int> status) { return status ? std::to_string(*status) : "-"; }

}  // namespace

// A key from the environment wins over the key file, for ElevenLabs only. An unreadable file
// throws, and `models` turns that into KeyUnreadable, so it stays distinct from having no key.
std::optional<APIKey> SyncCoordinator::storedKey(const Config& config, ModelProvider provider) {
    if (provider == ModelProvider::elevenlabs && config.elevenLabsEnvKey) return config.elevenLabsEnvKey;
    return config.modelKeyStore().loadFile(provider);
}

// Null means that no client can be built; the caller must check before use. ElevenLabs without a
// key is decided here, while for the other providers the optional key is handed on as it is.
std::unique_ptr<ProviderClient> SyncCoordinator::providerClient(ModelProvider provider, const Config& config,
                                                                const std::optional<APIKey>& key,
                                                                const Dependencies& deps) {
    if (provider == ModelProvider::elevenlabs) {
        if (!key) return nullptr;
        return std::make_unique<ElevenLabsClient>(scribeClient(config, *key, deps), deps.clock);
    }
    return ModelClients::live(provider, config, key, deps.models, deps.sleeper);
}

// Takes mutex_ itself, so a caller that already holds it must use the Locked form.
void SyncCoordinator::noteModelServers(const std::map<ModelProvider, bool>& servers) {
    std::lock_guard lock(mutex_);
    noteModelServersLocked(servers);
}

// Needs mutex_ held. Providers missing from the map keep their state: {local: false} adds local, a
// second false changes nothing, and a later true removes it.
void SyncCoordinator::noteModelServersLocked(const std::map<ModelProvider, bool>& servers) {
    for (const auto& [provider, answered] : servers) {
        if (answered) {
            modelServersNotRunning_.erase(provider);
        } else {
            modelServersNotRunning_.insert(provider);
        }
    }
}

std::vector<ModelInfo> SyncCoordinator::models(ModelProvider provider, ModelCapability capability,
                                               std::stop_token stop) {
    const Config current = config();
    std::optional<APIKey> key;
    try {
        key = storedKey(current, provider);
    } catch (const ModelKeyStoreError&) {
        // The store's error is replaced, so callers handle ModelListError alone.
        throw ModelListError(ModelListError::KeyUnreadable{provider});
    }
    const auto client = providerClient(provider, current, key, dependencies_);
    if (!client) throw ModelListError(ModelListError::NoKey{provider});
    try {
        auto list = client->listModels(capability, stop);
        // Any listing that succeeds proves the local server is up, even an empty one.
        if (provider == ModelProvider::local) noteModelServers({{ModelProvider::local, true}});
        return list;
    } catch (const ModelError& error) {
        // Only a failed connection marks the local server as not running. An error the server
        // itself sent, such as a status 500, leaves the set as it was.
        if (provider == ModelProvider::local && error.isConnectionFailure()) {
            noteModelServers({{ModelProvider::local, false}});
        }
        Log::models.error("cannot list the %{public}s models (status %{public}s, code %{public}s)",
                          modelProviderTable.toRaw(provider), statusText(error.status()), error.code());
        throw ModelListError(ModelListError::Provider{error});
    } catch (const Cancelled&) {
        throw ModelListError(ModelListError::Cancelled{});
    } catch (const Error&) {
        throw ModelListError(ModelListError::Cancelled{});
    }
}

// Empty when there is no key, the key cannot be read, a request fails or the caller cancels; the
// failed requests are logged, the rest is silent.
std::optional<LiveBalance> SyncCoordinator::liveBalance(std::stop_token stop) const {
    const Config current = config();
    std::optional<APIKey> key;
    try {
        key = current.elevenLabsEnvKey ? current.elevenLabsEnvKey
                                       : current.modelKeyStore().loadFile(ModelProvider::elevenlabs);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!key) return std::nullopt;
    const ScribeClient client = scribeClient(current, *key, dependencies_);
    // Read once before the requests, so the balance and the LiveBalance made from it refer to the
    // same moment.
    const Timestamp now = dependencies_.clock.now();
    try {
        // The subscription comes first because the balance request needs it.
        const Subscription subscription = client.subscription(stop);
        return LiveBalance::of(client.balance(subscription, now, stop), subscription, now);
    } catch (const ScribeError& error) {
        Log::app.error("cannot read the balance (status %{public}s, code %{public}s)", statusText(error.status()),
                       error.code());
    } catch (const Error&) {
        Log::app.error("cannot read the balance (status %{public}s, code %{public}s)", std::string("-"),
                       std::string("-"));
    } catch (const Cancelled&) {
    }
    return std::nullopt;
}

// Works from its arguments alone and takes no lock. Unreadable or absent tokens, or a missing
// transport, end it before a client is built.
std::optional<std::string> SyncCoordinator::fetchNickname(const Config& config, const Dependencies& deps,
                                                          std::stop_token stop) {
    std::optional<TokenSet> tokens;
    try {
        tokens = TokenStore(config.paths.tokens()).load();
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!tokens || !deps.api || !deps.storage) return std::nullopt;
    try {
        PlaudClient client(config, *tokens, *deps.api, *deps.storage, deps.clientOptions);
        return client.currentUser(stop).displayName();
    } catch (const Error&) {
        Log::plaud.notice("cannot read the account name");
    } catch (const Cancelled&) {
    }
    return std::nullopt;
}

std::optional<std::string> SyncCoordinator::nickname(std::stop_token stop) const {
    return fetchNickname(config(), dependencies_, std::move(stop));
}

}  // namespace ruvel
