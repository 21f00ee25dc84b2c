// The settings' one way to the settings file and what follows from a save,
// the login item, the global speaker names, and the diagnostic checks.

#include <utility>

#include "Base/Log.h"
#include "Shell/AppModel.h"
#include "Shell/StatusPlaceholder.h"
#include "Transcript/SpeakerNames.h"

namespace ruvel {

namespace {

// Changes when the global names or the archive folder they were applied to change.
std::optional<std::string> namesFingerprint(const Config& config) {
    return SpeakerNames::fingerprint(config.settings.transcription.speakerNames, config.paths.archive);
}

}  // namespace

// Answers with nothing on success and with a text to show on failure. A rejected save returns
// before `config` is touched, so the old settings stay in force here.
Task<std::optional<std::string>> AppModel::saveSettings(Settings settings) {
    Coordinator* coordinator = coordinator_.get();
    if (!coordinator) co_return configError_;
    const std::optional<Config> old = config.get();
    // Taken from the old config before the save replaces it; with no old config it is empty.
    const std::optional<std::string> oldNames = old ? namesFingerprint(*old) : std::nullopt;
    auto save = [coordinator, &settings] { return coordinator->saveSettings(settings); };
    std::optional<Config> saved;
    try {
        saved = co_await workers_.call(save);
    } catch (const SettingsChangeError& error) {
        co_return error.description();
    }
    config.set(*saved);
    if (old) {
        // Must come before the refresh below. If 7 was the last one started, that refresh becomes
        // 8 and loads the lists queued here.
        for (const ModelProvider provider : saved->modelListsInvalidated(*old)) reloadModelLists(provider);
    }
    services_->intervalChanged(saved->settings.intervalMinutes);
    // Spawned rather than awaited, so the caller's answer does not wait for the transcripts.
    if (namesFingerprint(*saved) != oldNames) spawnTask(renderTranscripts());
    co_await refresh();
    co_return std::nullopt;
}

Task<void> AppModel::renderTranscripts() {
    Coordinator* coordinator = coordinator_.get();
    auto render = [coordinator] { return coordinator->renderTranscripts(JobOrigin::user); };
    JobReport report = co_await workers_.call(render);
    // A refusal ends here without a message, because the names themselves are already saved.
    if (report.problem && report.problem->kind() == JobProblem::Kind::busy) {
        Log::app.info("speaker names saved; the next sync renders the transcripts");
        co_return;
    }
    // Worked out now, since the report is moved from on the next line.
    const bool failed = report.problem && report.problem->kind() != JobProblem::Kind::cancelled;
    co_await finished(std::move(report));
    // Comes after `finished`, which sets the problem's own text, so that this one replaces it.
    if (failed) message.set("Speaker names saved; the transcripts could not be updated yet");
}

// Changes the desktop's login item first and saves the setting only if that worked.
Task<std::optional<std::string>> AppModel::setStartAtLogin(bool enabled) {
    try {
        services_->loginItem().set(enabled);
    } catch (const Error&) {
        // The status shown is read again from the desktop; the setting stays.
        services_->refreshLoginItemStatus();
        co_return "The login item could not be changed";
    }
    services_->refreshLoginItemStatus();
    // Without a config there is no setting to save, and the change to the login item stands.
    if (!config.get()) co_return std::nullopt;
    Settings settings = config.get()->settings;
    settings.startAtLogin = enabled;
    co_return co_await saveSettings(std::move(settings));
}

Task<std::optional<std::string>> AppModel::nameLibrarySpeaker(std::string id, std::string name) {
    if (!config.get()) co_return configError_.value_or(std::string(settingsUnreadable));
    Settings settings = config.get()->settings;
    settings.transcription.setSpeakerName(name, id);
    std::optional<std::string> result = co_await saveSettings(std::move(settings));
    // Runs after a failed save too; the page is built from whatever config is then in force.
    co_await loadDetail();
    co_return result;
}

// A second call during a run returns at once. The permissions are read again first, so the checks
// judge the current state.
Task<void> AppModel::runDiagnostics() {
    Coordinator* coordinator = coordinator_.get();
    if (!coordinator || diagnosticsRunning.get()) co_return;
    diagnosticsRunning.set(true);
    co_await services_->refreshNotificationPermission();
    services_->refreshLoginItemStatus();
    recorder_->refreshPermissions();
    // The facts are captured by value here, so the worker does not have to read them from the
    // services.
    auto check = [coordinator, allowed = services_->notificationsAllowed(), loginItem = services_->loginItemState(),
                  permissions = recorder_->permissions().get()] {
        return coordinator->diagnostics(allowed, loginItem, permissions);
    };
    auto report = co_await workers_.call(check);
    diagnostics.set(std::move(report));
    diagnosticsRunning.set(false);
}

}  // namespace ruvel
