// The global names of the speaker library, given on a recording's page.

#include <variant>

#include "Shell/AppModel.h"

namespace ruvel {

// Saves the name through the coordinator on a worker, working on a copy of the settings so that a
// rejected name leaves `config` unchanged.
Task<std::optional<std::string>> AppModel::nameLibrarySpeaker(std::string id, std::string name) {
    if (!config.get() || !coordinator_) co_return configError_.value_or("The settings cannot be read");
    Settings settings = config.get()->settings;
    settings.transcription.setSpeakerName(name, id);
    std::variant<Config, std::string> saved =
        co_await workers_.call([this, &settings]() -> std::variant<Config, std::string> {
            // The rejection is caught on the worker and travels back as the variant's text.
            try {
                return coordinator_->saveSettings(settings);
            } catch (const SettingsChangeError& error) {
                return error.description();
            }
        });
    std::optional<std::string> result;
    if (auto* stored = std::get_if<Config>(&saved)) {
        config.set(std::move(*stored));
    } else {
        result = std::get<std::string>(saved);
    }
    // Follows the assignment above because `loadDetail` copies `config` when it starts.
    co_await loadDetail();
    co_return result;
}

}  // namespace ruvel
