#pragma once
// The runtime configuration: the validated settings with the resolved
// folders, the Plaud endpoints and client identifier, the ElevenLabs key from
// the environment and per-provider API base overrides. Built once at start
// (`load`) and rebuilt whole when settings are saved (`applying`); a value
// that every component receives by copy. Failures are SettingsErrors.

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Base/Environment.h"
#include "Config/Paths.h"
#include "Config/Settings.h"
#include "Models/APIKey.h"
#include "Models/ModelKeyStore.h"
#include "Models/ModelProvider.h"

namespace ruvel {

struct Config {
    Settings settings;
    // False when no settings file exists and the settings are the defaults.
    bool settingsFileFound = false;
    Paths paths;
    std::string apiBase;  // the Plaud API base in effect, without a trailing "/"
    std::string authURL;
    std::string clientID;
    std::optional<APIKey> elevenLabsEnvKey;  // ELEVEN_LABS_API_KEY
    // Per-provider API bases from the environment, without a trailing "/".
    std::map<ModelProvider, std::string> modelAPIBaseOverrides;

    // The application folder is `homeOverride` when given, else
    // ~/.local/share/ruvel; the built-in settings and endpoints.
    static Config defaults(const std::filesystem::path& userHome,
                           const std::optional<std::filesystem::path>& homeOverride = std::nullopt);
    // Defaults, then the environment, then the settings file (the explicit
    // one, else RUVEL_CONFIG, else settings.json in the application folder),
    // then validation. Failures in that order: unreadable or invalidFile,
    // invalidEnvironment, invalid.
    static Config load(const std::filesystem::path& userHome, const Environment& environment,
                       const std::optional<std::filesystem::path>& explicitSettingsFile = std::nullopt);
    // `load` for this process's user and environment.
    static Config loadForCurrentUser();

    // A copy with new, validated settings; fails with SettingsError::invalid
    // and leaves this configuration as it was.
    Config applying(const Settings& newSettings, const Environment& environment) const;

    // The override, else the built-in base (the settings' local_base for the
    // local server), without trailing "/" and without a final "/v1".
    std::string modelAPIBase(ModelProvider provider) const;
    // The providers whose effective API base differs from the old configuration's.
    std::set<ModelProvider> modelListsInvalidated(const Config& old) const;
    // "host" or "host:port" of the provider's base, or "-".
    std::string modelServerAddress(ModelProvider provider) const;
    // The protected location that holds the archive folder, if any.
    std::optional<std::string_view> archiveProtectedLocation() const;
    // The key files in the application folder, with ELEVEN_LABS_API_KEY first.
    ModelKeyStore modelKeyStore() const { return {paths.appSupport, elevenLabsEnvKey}; }

    std::int64_t requestDelayMs() const { return settings.requestDelayMs; }
    std::int64_t intervalMinutes() const { return settings.intervalMinutes; }
    const TranscriptionSettings& transcription() const { return settings.transcription; }
    const ProcessingSettings& processing() const { return settings.processing; }

    bool operator==(const Config&) const = default;
};

// Names the files and whether an environment key is set; never a key.
std::ostream& operator<<(std::ostream& out, const Config& config);

}  // namespace ruvel
