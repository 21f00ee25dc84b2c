/*
 * Builds a pass from the configuration and finds the output limits of its models. forConfig()
 * reduces the configuration to Settings, takes the providers from the chosen models, and makes a
 * client for each that can have one. It gives no pass when that leaves nothing to work with.
 * outputLimits() is called later, during a run, when a step first needs a provider's limits.
 */
#include "Base/Log.h"
#include "Config/LiveModelClients.h"
#include "Refine/RefinePass.h"

namespace ruvel {

RefinePass::Settings RefinePass::Settings::of(const Config& config) {
    const ProcessingSettings& processing = config.processing();
    Settings settings;
    // While processing is off both models stay empty, so providers() is empty and forConfig()
    // stops before it reads a key.
    if (processing.enabled) {
        settings.cleanup = processing.cleanupModel;
        settings.summary = processing.summaryModel;
    }
    settings.maxAttempts = attemptLimit(processing.maxAttempts);
    settings.speakerNames = config.transcription().speakerNames;
    settings.renameFolders = processing.renameFolders;
    return settings;
}

std::set<ModelProvider> RefinePass::Settings::providers() const {
    std::set<ModelProvider> chosen;
    // A provider chosen for both steps appears once, and so gets one client.
    for (const auto& model : {cleanup, summary}) {
        if (model && can(model->provider, ModelCapability::text)) chosen.insert(model->provider);
    }
    return chosen;
}

std::optional<RefinePass> RefinePass::forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                                const TimeZone& timeZone) {
    Settings settings = Settings::of(config);
    const auto providers = settings.providers();
    if (providers.empty()) {
        Log::models.debug("processing skipped: off or no model chosen");
        return std::nullopt;
    }
    const ModelKeyStore keys = config.modelKeyStore();
    Clients clients;
    for (ModelProvider provider : offering(ModelCapability::text)) {
        if (!providers.contains(provider)) continue;
        std::optional<APIKey> key;
        try {
            key = keys.loadFile(provider);
        } catch (const ModelKeyStoreError& error) {
            // An unreadable key is logged and then treated like a missing one, so the other
            // provider can still be set up.
            Log::models.error("%{public}s key unreadable: %{public}s", rawValue(provider), error.description());
        }
        if (auto client = ModelClients::live(provider, config, key, transport)) clients[provider] = std::move(client);
    }
    // One client is enough for a pass. If the other model's provider has none, the planner is not
    // told that it is ready.
    if (clients.empty()) {
        Log::models.debug("processing skipped: no key for the chosen models");
        return std::nullopt;
    }
    return RefinePass(std::move(clients), Archive(config.paths.archive, timeZone), std::move(settings),
                      StateStore(config.paths.state()));
}

std::variant<RefinePass::OutputLimits, ModelError> RefinePass::outputLimits(const ModelClient& client,
                                                                            std::stop_token stop) {
    try {
        OutputLimits limits;
        for (const ModelInfo& model : client.listModels(ModelCapability::text, stop)) {
            // A missing, zero or negative limit is left out, so the caller treats it as unknown.
            if (model.maxOutputTokens && *model.maxOutputTokens > 0) limits[model.id] = *model.maxOutputTokens;
        }
        return limits;
    } catch (const ModelError& error) {
        const auto status = error.status();
        Log::models.error(
            "cannot list the %{public}s models; output limit unknown (status %{public}s, code %{public}s)",
            rawValue(client.provider()), status ? std::to_string(*status) : std::string("-"), error.code());
        return error;
    } catch (const Cancelled&) {
        // No error is returned, so a cancelled listing neither pauses the provider nor marks its
        // server down.
        return OutputLimits{};
    }
}

}  // namespace ruvel
