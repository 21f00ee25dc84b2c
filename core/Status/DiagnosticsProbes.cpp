/*
 * Builds the closures that ask the real services. `DiagnosticsProbes::live` puts the
 * configuration, transports, speech engine, clock and sleeper into one constant `Live`, which the
 * service closures share. A call to a web service makes a fresh client, asks one question and
 * turns the client's errors into a result value. A refused credential is kept apart from other
 * failures, since the checks word the two differently. The port probe needs none of this and is a
 * plain function.
 */
#include "Status/DiagnosticsProbes.h"

#include <utility>
#include <variant>

#include "Config/LiveModelClients.h"
#include "Models/ModelError.h"
#include "Plaud/PlaudClient.h"
#include "Scribe/ElevenLabsClient.h"
#include "Scribe/ScribeClient.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

namespace {

// What every live probe holds: its own copies, so a probe may run on any thread.
struct Live {
    Config config;
    // Shared pointers keep the transports alive as long as some closure holds this struct. `plaud`
    // dereferences `api` without a test, so it must not be null.
    std::shared_ptr<Transport> api;
    std::shared_ptr<Transport> elevenLabs;
    std::shared_ptr<Transport> models;
    std::shared_ptr<const SpeechEngine> speech;
    WallClock clock;
    Sleeper sleeper;

    ScribeClient scribe(const APIKey& key) const {
        return {config.modelAPIBase(ModelProvider::elevenlabs),
                key,
                elevenLabs,
                ScribeClient::retryPolicy,
                sleeper,
                ScribeClient::uploadTimeout};
    }

    // A new client for every call; none for a provider that needs a key when none is given.
    std::unique_ptr<ProviderClient> client(ModelProvider provider, const std::optional<APIKey>& key) const {
        // ElevenLabs is built here, on its Scribe client and its own transport; the other
        // providers go through `ModelClients::live` with `models`. The null result has to be
        // tested before use, as `modelKey` and `modelList` do.
        if (provider == ModelProvider::elevenlabs) {
            if (!key) return nullptr;
            return std::make_unique<ElevenLabsClient>(scribe(*key), clock);
        }
        return ModelClients::live(provider, config, key, models, sleeper);
    }

    PlaudProbeResult plaud(const TokenSet& tokens) const {
        // No refresh: a refused token is reported as refused, and the next sync
        // refreshes it. The spacing is the settings' request delay, which the
        // client takes from the configuration.
        const PlaudClient::Options options{Duration(),
                                           RetryPolicy::standard,
                                           sleeper,
                                           LinkPolicy::strict,
                                           /*autoRefresh=*/false,
                                           clock};
        try {
            PlaudClient client(config, tokens, *api, *api, options);
            // The answer itself is not used: returning without an exception is what counts as
            // reachable.
            client.currentUser();
            return PlaudProbeResult::reachable;
        } catch (const PlaudError& error) {
            return error.isNotAuthenticated() ? PlaudProbeResult::notAuthenticated : PlaudProbeResult::failed;
        } catch (const Error&) {
            return PlaudProbeResult::failed;
        }
    }

    ElevenLabsProbeResult balance(const APIKey& key) const {
        try {
            return {scribe(key).balance(clock.now())};
        } catch (const ScribeError& error) {
            // Both conditions are needed, because only an API answer classed as a key error shows
            // that the key was refused. Other errors say nothing about the key and become Failed.
            if (error.kind() == ScribeError::Kind::api && error.errorClass() == ScribeError::Class::key) {
                return {ElevenLabsProbeResult::KeyRejected{}};
            }
            return {ElevenLabsProbeResult::Failed{}};
        } catch (const Error&) {
            return {ElevenLabsProbeResult::Failed{}};
        }
    }

    ModelKeyProbeResult modelKey(ModelProvider provider, const APIKey& key) const {
        const auto provided = client(provider, key);
        if (!provided) return ModelKeyProbeResult::failed;
        try {
            provided->checkKey({});
            return ModelKeyProbeResult::accepted;
        } catch (const ModelError& error) {
            // `get_if` gives null when the error does not hold an API answer, so `answer` is
            // tested before its class is read. Such an error counts as failed, not as a rejected
            // key.
            const auto* answer = std::get_if<ModelError::API>(&error.value());
            return answer && answer->errorClass == ModelError::Class::key ? ModelKeyProbeResult::keyRejected
                                                                          : ModelKeyProbeResult::failed;
        } catch (const Error&) {
            return ModelKeyProbeResult::failed;
        }
    }

    ModelListProbeResult modelList(ModelProvider provider, ModelCapability capability,
                                   const std::optional<APIKey>& key) const {
        const auto provided = client(provider, key);
        if (!provided) return {ModelListProbeResult::Failed{}};
        try {
            return {ModelListProbeResult::Loaded{provided->listModels(capability, {})}};
        } catch (const ModelError& error) {
            // The provider is tested too, because NotRunning is a statement about the local
            // server; the same connection failure at a hosted provider becomes Failed.
            if (provider == ModelProvider::local && error.isConnectionFailure()) {
                return {ModelListProbeResult::NotRunning{}};
            }
            return {ModelListProbeResult::Failed{}};
        } catch (const Error&) {
            return {ModelListProbeResult::Failed{}};
        }
    }

    bool loads(const std::string& modelID) const {
        if (!speech) return false;
        try {
            // Success is the lack of an exception; the reason for a failure is dropped, as the
            // check has just one sentence for it.
            speech->prepare(modelID, {});
            return true;
        } catch (const Error&) {
            return false;
        }
    }
};

}  // namespace

DiagnosticsProbes DiagnosticsProbes::live(const Config& config, std::shared_ptr<Transport> api,
                                          std::shared_ptr<Transport> elevenLabs, std::shared_ptr<Transport> models,
                                          std::shared_ptr<const SpeechEngine> speech, WallClock clock,
                                          Sleeper sleeper) {
    // The fields are filled by position and the three transports have the same type, so swapping
    // two of them would compile and send requests over the wrong one. The order has to follow the
    // fields of `Live`.
    const auto live =
        std::make_shared<const Live>(Live{config, std::move(api), std::move(elevenLabs), std::move(models),
                                          std::move(speech), std::move(clock), std::move(sleeper)});
    // The closures capture the shared pointer by value, so copies of the probes refer to one
    // `Live`, which is freed with the last of them. Designated initialisers have to keep the order
    // in which the members are declared.
    return {
        .plaud = [live](const TokenSet& tokens) { return live->plaud(tokens); },
        .elevenLabs = [live](const APIKey& key) { return live->balance(key); },
        .portFree = Diagnostics::portIsFree,
        .modelKey = [live](ModelProvider provider, const APIKey& key) { return live->modelKey(provider, key); },
        .modelList = [live](ModelProvider provider, ModelCapability capability,
                            const std::optional<APIKey>& key) { return live->modelList(provider, capability, key); },
        .speechEngine = [live](const std::string& modelID) { return live->loads(modelID); },
    };
}

}  // namespace ruvel
