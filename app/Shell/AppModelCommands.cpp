// The user's commands: jobs through the runner behind their guards, the
// calls that reach the running job or the desktop directly, the warning
// rows' actions, and the questions the views ask before they offer one.

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "Refine/RefinePlanner.h"
#include "Shell/AppModel.h"
#include "Shell/StatusPlaceholder.h"
#include "Status/Figure.h"
#include "Status/RecordingCount.h"
#include "Status/RetranscribeConfirmation.h"
#include "Theme/PanelFormat.h"

namespace ruvel {

namespace {

// Halves away from zero; below 0 and NaN are 0, beyond the range its top:
// the durations come from manifests, and converting such a double is undefined.
std::uint64_t wholeCredits(double credits) {
    // For example, 1502.5 becomes 1503, while 0.4 becomes 0 and leaves through the next line.
    const double rounded = std::round(credits);
    // Written as a negation because NaN compares false with everything; `rounded <= 0` would let
    // it through to the cast.
    if (!(rounded > 0)) return 0;
    // 0x1p64 is 2^64, one above the largest uint64_t and exact as a double. The maximum itself
    // would round up to 2^64 when converted, so the bound is spelled this way. Infinity ends here
    // too.
    if (rounded >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

// The page of the desktop's settings that `action` opens; none for the other actions.
std::optional<SettingsPage> desktopPage(WarningAction action, std::optional<CapturePermission> permission) {
    if (action == WarningAction::openNotificationSettings) return SettingsPage::notifications;
    // Without a permission there is no page to choose, so the action falls through to none.
    if (action == WarningAction::openPrivacySettings && permission) return settingsPage(*permission);
    return std::nullopt;
}

}  // namespace

void AppModel::syncNow() {
    // Differs from the full check in the first argument alone. The job captures nothing of the
    // model, since it runs on a worker thread.
    run([](Coordinator& coordinator, std::stop_token stop) { return coordinator.sync(false, JobOrigin::user, stop); });
}

void AppModel::fullCheck() {
    run([](Coordinator& coordinator, std::stop_token stop) { return coordinator.sync(true, JobOrigin::user, stop); });
}

void AppModel::logOut() {
    run([](Coordinator& coordinator, std::stop_token stop) { return coordinator.logout(stop); });
}

void AppModel::retranscribe(std::vector<std::string> ids) {
    if (ids.empty()) return;
    // Checked before anything is stored, so a refused request leaves the ids and the note of the
    // previous one as they were.
    if (std::optional<std::string> reason = retranscribeUnavailableReason()) {
        message.set(std::move(reason));
        return;
    }
    // Copied before the job takes `ids` by move; the job needs its own list, as this one may be
    // replaced while the worker still runs.
    retranscribeIDs = ids;
    retranscribeNote.set(std::nullopt);
    run([ids = std::move(ids)](Coordinator& coordinator, std::stop_token stop) {
        return coordinator.retranscribe(ids, JobOrigin::user, stop);
    });
}

void AppModel::unqueue(std::vector<std::string> ids) {
    if (ids.empty()) return;
    retranscribeNote.set(std::nullopt);
    // No stop token is passed on, so this call cannot be interrupted through it.
    run([ids = std::move(ids)](Coordinator& coordinator, std::stop_token) {
        return coordinator.unqueue(ids, JobOrigin::user);
    });
}

void AppModel::deleteRecordings(std::vector<std::string> ids) {
    if (ids.empty()) return;
    // Tested here because the runner does nothing without a coordinator, which would leave the
    // user without an answer.
    if (!coordinator_) {
        message.set(std::string(settingsUnreadable));
        return;
    }
    if (std::optional<std::string> busy = busyExplanation(DetailText::Action::remove)) {
        // Not set as a plain message: the text explains a wait for the job in hand and would be
        // out of date once that job ends.
        answerRunningJob(std::move(*busy));
        return;
    }
    run([ids = std::move(ids)](Coordinator& coordinator, std::stop_token) {
        return coordinator.deleteRecordings(ids);
    });
}

void AppModel::edit(RecordingChange change, std::function<void()> saved) {
    if (!openRecordingID.get() || running.get()) return;
    // The id is copied now, so the change goes to the recording it was made on even if another
    // page is opened before the worker gets to it.
    run([id = *openRecordingID.get(), change = std::move(change)](
            Coordinator& coordinator, std::stop_token) { return coordinator.editRecording(id, change); },
        [saved = std::move(saved)](const JobReport& report) {
            // Runs on the executor's thread before the report is folded into the model. The
            // default `saved` is empty, and calling an empty std::function throws.
            if (!report.problem && saved) saved();
        });
}

void AppModel::regenerateSummary() {
    // The snapshot, the reasons against a summary and a running job are all covered by
    // canAskForSummary; the open recording is tested here because the id is dereferenced below.
    if (!openRecordingID.get() || !canAskForSummary()) return;
    run([id = *openRecordingID.get()](Coordinator& coordinator, std::stop_token stop) {
        return coordinator.regenerateSummary(id, stop);
    });
}

void AppModel::cancelRetranscribe() {
    // Not sent through the runner, which would clear the message and ask for another job instead
    // of reaching the one in progress.
    if (coordinator_) coordinator_->cancelRetranscribe();
}

void AppModel::cancelJob(JobKind kind) {
    if (coordinator_) coordinator_->cancel(kind);
}

void AppModel::stopJob(JobKind kind) {
    // The stop shows in the progress.
    if (coordinator_) coordinator_->requestStop(kind);
}

void AppModel::startRecording(RecordingMode mode) {
    // The lambda takes the model and the mode as parameters and captures nothing. Parameters are
    // copied into the coroutine's frame, while captures would live in the temporary closure, which
    // is destroyed at the end of this statement, before a suspended task resumes.
    spawnTask([](AppModel* self, RecordingMode started) -> Task<void> {
        co_await self->recorder_->start(started);
        co_await self->refresh();
    }(this, mode));
}

void AppModel::openArchive() {
    if (config.get()) services_->desktop().openFolder(config.get()->paths.archive);
}

void AppModel::openKeys(ModelProvider provider, bool edit) {
    if (edit) {
        // Changed as a copy and set back, so that observers are told through set; a provider
        // already in the set leaves it equal and notifies nobody.
        std::set<ModelProvider> editing = editingModelKeys.get();
        editing.insert(provider);
        editingModelKeys.set(std::move(editing));
    }
    // Set before the window is brought up, so the request is already there when the settings pane
    // appears.
    keyFieldRequest.set(provider);
    openMain(MainPane::settings);
}

void AppModel::openNotificationSettings() {
    perform(WarningAction::openNotificationSettings, std::nullopt, std::nullopt);
}

void AppModel::removeLegacyAgent() {
    // The task dereferences the service without a test of its own, so this guard has to stay in
    // front of it.
    if (services_->legacy()) spawnTask(removeLegacyAgentTask());
}

Task<void> AppModel::removeLegacyAgentTask() {
    // A copy in the coroutine's frame, which outlives the co_await below; the lambda refers to it
    // from the worker thread.
    const LegacyService legacy = *services_->legacy();
    auto remove = [&legacy](std::stop_token stop) {
        try {
            legacy.agent.remove(*legacy.runner, stop);
            // An Error is turned into a plain result on the worker, so the task goes on to the
            // message and the refresh in either case.
            return true;
        } catch (const Error&) {
            return false;
        }
    };
    const bool removed = co_await workers_.call(remove);
    message.set(removed ? std::nullopt : std::optional<std::string>("The old background service could not be removed"));
    // Reads the old agent's state again, so that the warnings match what the removal achieved.
    co_await refresh();
}

void AppModel::perform(WarningAction action, std::optional<ModelProvider> provider,
                       std::optional<CapturePermission> permission) {
    // Actions with a desktop page end here, even when no system settings exist to open it;
    // `offers` gives them no button in that case.
    if (const std::optional<SettingsPage> page = desktopPage(action, permission)) {
        if (systemSettings_) systemSettings_->open(*page);
        return;
    }
    // Keep in step with `offers`, which decides whether a button appears. With no default label, a
    // compiler that checks enum switches can point out an action left out here.
    switch (action) {
    case WarningAction::logIn: logIn(); break;
    case WarningAction::syncNow: syncNow(); break;
    case WarningAction::diagnostics: openMain(MainPane::diagnostics); break;
    case WarningAction::changeKey:
        if (provider) openKeys(*provider, true);
        break;
    case WarningAction::addKey:
        if (provider) openKeys(*provider, false);
        break;
    case WarningAction::retry: retryFailed(); break;
    case WarningAction::openSettings: openMain(MainPane::settings); break;
    // The download starts from the settings pane, which shows its progress.
    case WarningAction::downloadSpeechModel: openMain(MainPane::settings); break;
    case WarningAction::removeLegacyAgent: removeLegacyAgent(); break;
    case WarningAction::openNotificationSettings:
    // Reached when no permission was given, as desktopPage then finds no page.
    case WarningAction::openPrivacySettings:
    case WarningAction::none: break;
    }
}

bool AppModel::offers(WarningAction action, std::optional<ModelProvider> provider,
                      std::optional<CapturePermission> permission) const {
    switch (action) {
    case WarningAction::changeKey:
    case WarningAction::addKey: return provider.has_value();
    case WarningAction::openNotificationSettings:
    case WarningAction::openPrivacySettings: {
        const std::optional<SettingsPage> page = desktopPage(action, permission);
        // The order guards both dereferences: a privacy action without a permission has no page,
        // and the settings object may be absent.
        return page && systemSettings_ && systemSettings_->target(*page);
    }
    case WarningAction::none: return false;
    case WarningAction::logIn:
    case WarningAction::syncNow:
    case WarningAction::diagnostics:
    case WarningAction::retry:
    case WarningAction::openSettings:
    case WarningAction::downloadSpeechModel:
    case WarningAction::removeLegacyAgent: return true;
    }
    // Reached by no named action; it gives the function a result for a value outside the
    // enumeration.
    return false;
}

std::optional<std::string> AppModel::retranscribeUnavailableReason() const {
    const std::optional<Config>& current = config.get();
    if (!coordinator_ || !current) return std::string(settingsUnreadable);
    const std::optional<Snapshot>& status = snapshot.get();
    const TranscriptionSettings& transcription = current->settings.transcription;
    // Until the first snapshot arrives the key counts as not stored and the speech model's state
    // is unknown.
    bool keyStored = false;
    std::optional<SpeechModelFiles::State> speech;
    if (status) {
        const KeyPresence key = status->modelKey(transcription.engine);
        keyStored = key == KeyPresence::file || key == KeyPresence::environment;
        if (status->speechModel) speech = status->speechModel->state;
    }
    return RetranscribeConfirmation::unavailableReason(transcription, keyStored, speech, running.get().has_value());
}

RetranscribeEstimate AppModel::retranscribeEstimate(const std::vector<std::uint64_t>& durationsMs) const {
    std::optional<double> rate;
    // The rate comes from the balance read live in this run; before that reading the estimate is
    // made without one.
    if (liveBalance.get()) rate = liveBalance.get()->balance.creditsPerMinute;
    const bool keyterms = config.get() && !config.get()->settings.transcription.keyterms.empty();
    return RetranscribeEstimate::of(durationsMs, rate, keyterms);
}

std::string AppModel::retranscribeSummary(const std::vector<std::uint64_t>& durationsMs) const {
    const RetranscribeEstimate estimate = retranscribeEstimate(durationsMs);
    const icu::Locale locale = PanelFormat::userLocale(PanelFormat::LocaleCategory::numbers, services_->environment());
    std::string line = figure(recordingCount(estimate.recordings));
    line += ", " + figure(PanelFormat::hours(estimate.hours, locale) + " hours");
    // Without settings the cost is worded as for ElevenLabs. An engine that is neither of the two
    // below gets no cost, and the line ends after the hours.
    const ModelProvider engine = config.get() ? config.get()->settings.transcription.engine : ModelProvider::elevenlabs;
    if (engine == ModelProvider::elevenlabs) {
        line += ", " + figure("about " + PanelFormat::credits(wholeCredits(estimate.credits), locale));
        const std::optional<Snapshot>& status = snapshot.get();
        // This figure comes from the snapshot, not from the live reading that supplies the rate;
        // when there is none the bracket is left out.
        if (std::optional<std::string> balance =
                PanelFormat::balance(status ? status->balance : std::nullopt, locale)) {
            line += " (balance: " + figure(*balance) + ")";
        }
    } else if (engine == ModelProvider::local) {
        line += ", " + RetranscribeConfirmation::localCost(estimate.hours);
    }
    return line;
}

std::string AppModel::retranscribeSummary(const std::vector<std::string>& ids) const {
    const std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<std::uint64_t> durations;
    // Walks the rows, not the ids: for ids a, a, b and rows a, c, one duration is counted. An id
    // without a row adds nothing.
    for (const RecordingRow& row : recordings.get()) {
        if (wanted.contains(row.id)) durations.push_back(row.durationMs);
    }
    return retranscribeSummary(durations);
}

std::optional<std::string> AppModel::summaryUnavailableReason() const {
    if (!config.get()) return std::string(settingsUnreadable);
    const std::optional<Snapshot>& status = snapshot.get();
    // None here means that no reason is known yet, not that a summary can be asked for;
    // canAskForSummary therefore tests the snapshot itself.
    if (!status) return std::nullopt;
    const std::optional<SummaryUnavailableReason> reason = RefinePlanner::summaryUnavailable(
        config.get()->settings.processing, status->readyProviders(), status->processingPaused);
    if (!reason) return std::nullopt;
    return reason->description();
}

bool AppModel::canAskForSummary() const { return snapshot.get() && !summaryUnavailableReason() && !running.get(); }

std::optional<std::string> AppModel::busyExplanation(DetailText::Action action) const {
    if (!running.get()) return std::nullopt;
    // The progress may still be empty here, as a job counts as running before its first step.
    return DetailText::busy(*running.get(), progress.get(), action);
}

}  // namespace ruvel
