/*
 * Saves changed settings and answers two queries, the status snapshot and the diagnostic checks. A
 * save runs in a fixed order: check, write the file, adjust state.json, then switch the
 * configuration in memory, so a refused value or a failed write leaves the old one in use. Both
 * queries copy what they need under the coordinator's mutex and do their slow work on the copies.
 */
#include "Base/Log.h"
#include "Config/SettingsStore.h"
#include "HTTP/CurlTransport.h"
#include "Jobs/SyncCoordinator.h"
#include "State/StateStore.h"
#include "Status/Diagnostics.h"

namespace ruvel {

Config SyncCoordinator::saveSettings(const Settings& settings) {
    // One save at a time; the coordinator's own lock stays free for stop and cancel.
    std::lock_guard saving(saveMutex_);
    const Config old = config();
    const auto& home = old.paths.userHome;

    // The check sees the path with its tilde expanded, and runs before anything is written.
    if (auto place = protectedLocation(expandTilde(settings.dataDir, home), home)) {
        throw SettingsChangeError::protectedLocation(std::string(*place));
    }
    // Builds the new configuration before the file is touched, so that a rejected value leaves the
    // disk as it was.
    Config changed = [&] {
        try {
            return old.applying(settings, dependencies_.environment);
        } catch (const SettingsError& error) {
            throw SettingsChangeError::invalid(error.description());
        }
    }();
    try {
        SettingsStore::write(settings, old.paths.settingsFile, home);
    } catch (const Error&) {
        Log::settings.error("cannot write settings.json");
        throw SettingsChangeError::cannotWrite();
    }
    // The value was derived from old, which may date from before the file existed.
    changed.settingsFileFound = true;

    const bool engineChanged = changed.transcription().engine != old.transcription().engine;
    if (engineChanged) {
        // A pause belongs to the engine it was found with.
        try {
            StateStore(changed.paths.state()).update([](AppState& state) {
                if (state.transcription.paused) state.transcription.resume();
            });
        } catch (const Error& error) {
            // Not fatal: the settings file is already written, so the save goes on and the old
            // pause may remain in state.json.
            Log::state.error("cannot write state.json: %s", error.description());
        }
    }
    {
        std::lock_guard lock(mutex_);
        for (ModelProvider provider : changed.modelListsInvalidated(old)) modelServersNotRunning_.erase(provider);
        // The flag was set for the earlier engine or model and says nothing about the new one.
        if (engineChanged || changed.transcription().localModel != old.transcription().localModel) {
            speechModelLoadFailed_ = false;
        }
        config_ = changed;
    }
    Log::settings.info("settings saved");
    return changed;
}

Snapshot SyncCoordinator::snapshot(const AppFacts& facts) const {
    // Read under the lock, then released: the archive scan below may take a
    // while and must not hold up a stop or a cancel.
    Config current;
    std::set<ModelProvider> notRunning;
    bool loadFailed = false;
    {
        std::lock_guard lock(mutex_);
        current = config_;
        notRunning = modelServersNotRunning_;
        loadFailed = speechModelLoadFailed_;
    }
    Snapshot picture = Snapshot::load(current, dependencies_.clock.now(), facts, dependencies_.timeZone);
    // The addresses come from the same copy as the rest of the picture, so a save in between
    // cannot mix two configurations.
    for (ModelProvider provider : notRunning) {
        picture.modelServersNotRunning[provider] = current.modelServerAddress(provider);
    }
    picture.speechModelLoadFailed = loadFailed;
    return picture;
}

std::vector<DiagnosticCheck> SyncCoordinator::diagnostics(std::optional<bool> notificationsAllowed,
                                                          LoginItemState loginItem,
                                                          const CapturePermissions& permissions) const {
    Config current;
    bool jobRunning = false;
    {
        std::lock_guard lock(mutex_);
        current = config_;
        jobRunning = running_.has_value();
    }
    // The probes run outside the lock: a stop or a cancel never waits for them.
    const auto own = [&](const std::shared_ptr<Transport>& injected) -> std::shared_ptr<Transport> {
        if (injected) return injected;
        return std::make_shared<CurlTransport>(CurlTransport::api(current.paths.appSupport));
    };
    const DiagnosticsProbes probes =
        DiagnosticsProbes::live(current, own(dependencies_.api), own(dependencies_.scribe), dependencies_.models,
                                dependencies_.speech, dependencies_.clock, dependencies_.sleeper);
    // jobRunning dates from the copy above; a job may start or end while the probes run.
    return Diagnostics::run(current, dependencies_.clock.now(), notificationsAllowed, loginItem, permissions, probes,
                            Defaults::callbackPort, jobRunning);
}

}  // namespace ruvel
