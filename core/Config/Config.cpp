/*
 * Builds the configuration in layers: built-in values first, then the settings file, then
 * environment variables that override single fields, and last the validation and the archive
 * folder derived from the settings. The environment picks the application folder, and may name the
 * settings file, before that file is read. Later changes go through a copy that keeps the
 * environment's values, and the queries work out model bases on each call from the overrides and
 * the current settings.
 */
#include "Config/Config.h"

#include <ostream>

#include "Config/ConfigDefaults.h"
#include "Config/ConfigURL.h"
#include "Config/SettingsStore.h"
#include "HTTP/URL.h"

namespace ruvel {

namespace {

// A relative path is resolved against the current directory at the time of the call.
std::filesystem::path absoluteFrom(const std::string& text) { return std::filesystem::absolute(text); }

// The application folder the environment names: RUVEL_HOME, else
// $XDG_DATA_HOME/ruvel when that is absolute (relative values are ignored, as
// the XDG base directories ask).
std::optional<std::filesystem::path> applicationFolderOverride(const Environment& environment) {
    if (auto home = environmentValue(environment, EnvironmentKey::home)) return absoluteFrom(*home);
    if (auto data = environmentValue(environment, EnvironmentKey::dataHome); data && data->front() == '/') {
        return std::filesystem::path(*data) / "ruvel";
    }
    return std::nullopt;
}

// Tokens and keys travel to these bases; refuse any that would send them in the clear.
void requireSecretSafeBase(std::string_view variable, const std::string& value) {
    if (!isSecretSafeBase(value)) {
        throw SettingsError::invalidEnvironment(std::string(variable) +
                                                " must be an https URL, or http for a loopback host");
    }
}

}  // namespace

Config Config::defaults(const std::filesystem::path& userHome,
                        const std::optional<std::filesystem::path>& homeOverride) {
    Config config;
    config.paths.userHome = userHome;
    config.paths.appSupport = homeOverride.value_or(userHome / ".local" / "share" / "ruvel");
    config.paths.settingsFile = config.paths.appSupport / "settings.json";
    config.paths.archive = expandTilde("~/Plaud", userHome);
    config.paths.userUnits = userHome / ".config" / "systemd" / "user";
    config.apiBase = std::string(Defaults::apiBase);
    config.authURL = std::string(Defaults::authURL);
    config.clientID = std::string(Defaults::clientID);
    return config;
}

Config Config::load(const std::filesystem::path& userHome, const Environment& environment,
                    const std::optional<std::filesystem::path>& explicitSettingsFile) {
    Config config = defaults(userHome, applicationFolderOverride(environment));

    std::optional<std::filesystem::path> settingsFile = explicitSettingsFile;
    if (!settingsFile) {
        if (auto named = environmentValue(environment, EnvironmentKey::settingsFile))
            settingsFile = absoluteFrom(*named);
    }
    // Moves the settings file alone; the application folder stays where it was.
    if (settingsFile) config.paths.settingsFile = *settingsFile;

    // The flag tells the reader whether the caller or the environment named the file, as opposed
    // to the default location; an empty result keeps the default settings.
    if (auto settings = SettingsStore::read(config.paths.settingsFile, settingsFile.has_value())) {
        config.settings = std::move(*settings);
        config.settingsFileFound = true;
    }

    // Replaces the base set by the defaults: the settings decide it, and the environment overrides
    // the settings.
    config.apiBase = config.settings.apiBase;
    if (auto base = environmentValue(environment, EnvironmentKey::apiBase)) {
        requireSecretSafeBase(EnvironmentKey::apiBase, *base);
        config.apiBase = *base;
    }
    if (auto url = environmentValue(environment, EnvironmentKey::authURL)) config.authURL = *url;
    if (auto id = environmentValue(environment, EnvironmentKey::clientID)) config.clientID = *id;

    if (auto key = environmentValue(environment, EnvironmentKey::elevenLabsKey)) {
        // A malformed key stops the load with an error that names the variable, instead of going
        // on without a key.
        try {
            config.elevenLabsEnvKey = APIKey::parsing(*key);
        } catch (const APIKey::ParseError& error) {
            throw SettingsError::invalidEnvironment(std::string(EnvironmentKey::elevenLabsKey) + ": " +
                                                    error.description());
        }
    }

    for (ModelProvider provider : allModelProviders) {
        auto base = environmentValue(environment, baseEnvironmentKey(provider));
        if (!base) continue;
        // Only providers that need a key get this check; the others take their base as given.
        if (needsKey(provider)) requireSecretSafeBase(baseEnvironmentKey(provider), *base);
        config.modelAPIBaseOverrides[provider] = removingTrailingSlashes(*base);
    }

    config.apiBase = removingTrailingSlashes(config.apiBase);
    // Validated before the archive folder is derived, so the tilde is expanded only in an accepted
    // data_dir.
    config.settings.validate(userHome);
    config.paths.archive = expandTilde(config.settings.dataDir, userHome);
    return config;
}

Config Config::loadForCurrentUser() {
    Environment environment = processEnvironment();
    return load(currentUserHome(environment), environment);
}

Config Config::applying(const Settings& newSettings, const Environment& environment) const {
    newSettings.validate(paths.userHome);
    // The copy carries over the sign-in address, client identifier, environment key and overrides,
    // which are not read again here.
    Config config = *this;
    config.settings = newSettings;
    // An environment base still wins over the saved settings, so the copied value is left alone.
    if (!environmentValue(environment, EnvironmentKey::apiBase))
        config.apiBase = removingTrailingSlashes(newSettings.apiBase);
    config.paths.archive = expandTilde(newSettings.dataDir, paths.userHome);
    return config;
}

std::string Config::modelAPIBase(ModelProvider provider) const {
    auto override = modelAPIBaseOverrides.find(provider);
    std::string base = removingTrailingSlashes(
        override != modelAPIBaseOverrides.end() ? override->second : settings.processing.apiBase(provider));
    if (base.ends_with("/v1")) base = removingTrailingSlashes(std::string_view(base).substr(0, base.size() - 3));
    return base;
}

std::set<ModelProvider> Config::modelListsInvalidated(const Config& old) const {
    std::set<ModelProvider> invalidated;
    for (ModelProvider provider : allModelProviders) {
        // Compares the bases in effect, so adding a final "/v1" or a slash to a base invalidates
        // nothing.
        if (modelAPIBase(provider) != old.modelAPIBase(provider)) invalidated.insert(provider);
    }
    return invalidated;
}

std::string Config::modelServerAddress(ModelProvider provider) const {
    auto url = URL::parse(modelAPIBase(provider));
    return url ? url->hostAndPort() : "-";
}

std::optional<std::string_view> Config::archiveProtectedLocation() const {
    return protectedLocation(paths.archive, paths.userHome);
}

std::ostream& operator<<(std::ostream& out, const Config& config) {
    return out << "Config(settings file: " << config.paths.settingsFile.string()
               << ", application folder: " << config.paths.appSupport.string()
               << ", ElevenLabs environment key: " << (config.elevenLabsEnvKey ? "true" : "false") << ")";
}

}  // namespace ruvel
