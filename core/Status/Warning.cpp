/*
 * Builds the list of warnings from a snapshot and the settings. Each group of checks appends to
 * one shared List, and the order of the calls is the order of the result: session and last run,
 * overdue sync, transcription, processing, then archive and computer. The order also affects the
 * content, because the processing checks look in the list for a missing-key warning left by the
 * transcription checks. Transcription and processing are looked at only while they are switched
 * on.
 */
#include "Status/Warning.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Base/DecimalText.h"
#include "Record/RecordingText.h"
#include "Status/Figure.h"
#include "Status/LocalTimeText.h"
#include "Status/RecordingCount.h"

namespace ruvel {

// Goes back from a warning to the permission it is about, the reverse of the pairs in
// addArchiveAndComputer. Because of the default, the compiler will not point out a new refusal
// kind that has no case here.
std::optional<CapturePermission> permission(WarningKind kind) {
    switch (kind) {
    case WarningKind::microphoneRefused: return CapturePermission::microphone;
    case WarningKind::systemAudioRefused: return CapturePermission::systemAudio;
    case WarningKind::screenRefused: return CapturePermission::screen;
    default: return std::nullopt;
    }
}

bool needsAttention(const std::vector<Warning>& warnings) {
    return std::any_of(warnings.begin(), warnings.end(), [](const Warning& warning) { return warning.needsAttention; });
}

namespace {

// Collects warnings in the order they are added. A warning asks for attention unless the call says
// otherwise, and its provider stays empty unless the call names one.
class List {
public:
    void add(WarningKind kind, std::string text, WarningAction action, bool attention = true,
             std::optional<ModelProvider> provider = std::nullopt) {
        warnings_.push_back({kind, std::move(text), action, attention, provider});
    }
    bool holds(WarningKind kind) const {
        return std::any_of(warnings_.begin(), warnings_.end(), [&](const Warning& w) { return w.kind == kind; });
    }
    // Moves the warnings out, so it must be the last call on a List.
    std::vector<Warning> take() { return std::move(warnings_); }

private:
    std::vector<Warning> warnings_;
};

std::string name(ModelProvider provider) { return std::string(displayName(provider)); }

// The session, then what the last run's outcome says.
void addSession(List& list, const Snapshot& snapshot) {
    // Empty without a last run or when that run gives no outcome; an empty optional equals none of
    // the outcomes compared below.
    const std::optional<Outcome> outcome = snapshot.lastRun ? snapshot.lastRun->outcome() : std::nullopt;
    // Says whether the switch below still has something to tell. It starts false for an empty
    // outcome, which keeps the dereference there valid.
    bool lastRunCounts = outcome.has_value();
    if (!snapshot.session.isLoggedIn()) {
        if (std::holds_alternative<SessionState::Expired>(snapshot.session.value)) {
            list.add(WarningKind::sessionExpired, "Plaud session expired", WarningAction::logIn);
        } else {
            // NotLoggedIn and Unreadable both end here: a token file that cannot be read is told
            // like a missing login.
            list.add(WarningKind::notLoggedIn, "Not logged in to Plaud", WarningAction::logIn);
        }
    } else if (outcome == Outcome::notAuthenticated) {
        // A run refused before the user logged in again says nothing about this session.
        if (!(snapshot.lastRun->finishedAt < *snapshot.session.obtainedAt())) {
            // obtainedAt has a value here, since both logged-in cases carry one. A run that
            // finished at exactly that instant still counts against the session.
            list.add(WarningKind::sessionExpired, "Plaud session expired", WarningAction::logIn);
        }
        // Whether told or outdated, the refusal is dealt with, so the switch is skipped.
        lastRunCounts = false;
    }
    if (!lastRunCounts) return;
    switch (*outcome) {
    case Outcome::failure:
        list.add(WarningKind::syncError, "The last sync ended with an error", WarningAction::diagnostics);
        break;
    case Outcome::partialSync:
        list.add(WarningKind::downloadsFailed, recordingCount(snapshot.lastRun->failureCount) + " failed to download",
                 WarningAction::syncNow);
        break;
    case Outcome::unavailable:
        list.add(WarningKind::plaudUnreachable, "Plaud was unreachable at the last sync", WarningAction::syncNow);
        break;
    case Outcome::success:
    // Reached only while not logged in, where a warning that asks for a login has already been
    // added.
    case Outcome::notAuthenticated:
    case Outcome::locked:
    case Outcome::transcriptionIncomplete: break;
    }
}

// Three sync intervals (of at least a minute) without a run.
void addNoRecentSync(List& list, const Snapshot& snapshot, const Settings& settings, Timestamp now,
                     const TimeZone& timeZone) {
    // Before the first run there is no instant to measure from, so nothing is overdue.
    if (!snapshot.lastRun) return;
    const std::int64_t interval = std::max<std::int64_t>(settings.intervalMinutes, 1);
    // An interval this long is never reached, and three of them would not fit in a number.
    if (interval > std::numeric_limits<std::int64_t>::max() / 180) return;
    const Timestamp finishedAt = snapshot.lastRun->finishedAt;
    // Three intervals of 60 seconds a minute make the factor 180: an interval of 15 gives 2700
    // seconds, so the warning starts at exactly 45 minutes. An interval of 0 was raised to 1 and
    // warns after 3 minutes.
    if (now - finishedAt >= Duration::seconds(180 * interval)) {
        list.add(WarningKind::noRecentSync, "No sync since " + localTimeText(finishedAt, now, timeZone),
                 WarningAction::syncNow);
    }
}

// Needs snapshot.speechModel to hold a value, which addTranscription checks. At most one warning
// comes out: an unknown model ends the checks before its files are considered.
void addSpeechModel(List& list, const Snapshot& snapshot) {
    const SpeechModelStatus& model = *snapshot.speechModel;
    if (!model.known) {
        list.add(WarningKind::speechModelUnknown, "The speech model is not one this app can download",
                 WarningAction::openSettings);
        return;
    }
    switch (model.state.kind) {
    case SpeechModelFiles::State::Kind::incomplete:
        list.add(WarningKind::speechModelMissing, "The speech model download is incomplete",
                 WarningAction::downloadSpeechModel);
        break;
    case SpeechModelFiles::State::Kind::notDownloaded:
        list.add(WarningKind::speechModelMissing, "The speech model is not downloaded",
                 WarningAction::downloadSpeechModel);
        break;
    case SpeechModelFiles::State::Kind::ready:
        // A failed load is told only when the files are complete; otherwise the missing download
        // is the thing to act on.
        if (snapshot.speechModelLoadFailed) {
            list.add(WarningKind::speechModelUnloadable, "The speech model could not be loaded",
                     WarningAction::openSettings);
        }
        break;
    }
}

// The transcription engine's key, pause, failures, balance and on-device model.
void addTranscription(List& list, const Snapshot& snapshot, const TranscriptionSettings& transcription) {
    const ModelProvider engine = transcription.engine;
    // For an engine without a key, neither a missing key nor a pause still kept in the state is
    // told.
    if (needsKey(engine)) {
        if (!isStored(snapshot.modelKey(engine))) {
            // A missing key does not ask for attention, while a rejected one below does. The two
            // checks are separate, so a missing key and a pause can both be listed.
            list.add(WarningKind::noAPIKey, "No " + name(engine) + " API key", WarningAction::addKey, false, engine);
        }
        if (snapshot.pause == Pause::quota) {
            list.add(WarningKind::quotaPaused,
                     "Transcription stopped: the " + name(engine) + " balance is used up. " +
                         recordingCount(snapshot.archive.waiting) + (snapshot.archive.waiting == 1 ? " is" : " are") +
                         " waiting",
                     WarningAction::retry);
        } else if (snapshot.pause == Pause::key) {
            list.add(WarningKind::keyRejected, name(engine) + " rejected the API key", WarningAction::changeKey, true,
                     engine);
        }
    }
    if (snapshot.archive.failedTranscriptions > 0) {
        list.add(WarningKind::transcriptionsFailed,
                 "Transcription failed for " + recordingCount(snapshot.archive.failedTranscriptions),
                 WarningAction::retry);
    }
    // A used-up balance is already told by the quota pause, so a low one is not added on top.
    if (engine == ModelProvider::elevenlabs && snapshot.pause != Pause::quota) {
        // An unknown balance gives no warning, and the limit itself is not low yet: with a limit
        // of 2 hours, 1.9 warns and 2 does not.
        if (snapshot.balance && snapshot.balance->hours < transcription.lowCreditHours) {
            const std::string left = figure("about " + oneDecimal(snapshot.balance->hours) + " hours left");
            list.add(WarningKind::lowBalance, "ElevenLabs balance is low: " + left, WarningAction::none);
        }
    } else if (engine == ModelProvider::local && snapshot.speechModel) {
        addSpeechModel(list, snapshot);
    }
}

// The processing providers' keys, pauses and servers, and failed processing.
void addProcessing(List& list, const Snapshot& snapshot, const Settings& settings) {
    // A missing key of the transcription engine is already told.
    const bool engineKeyTold = list.holds(WarningKind::noAPIKey);
    const auto providers = settings.processing.selectedProviders();
    for (ModelProvider provider : providers) {
        if (!needsKey(provider) || isStored(snapshot.modelKey(provider))) continue;
        // Skips only the engine itself; another selected provider without a key still gets its own
        // warning. With transcription off nothing was told before, so the engine's provider is not
        // skipped either.
        if (engineKeyTold && provider == settings.transcription.engine) continue;
        list.add(WarningKind::noModelKey, "No " + name(provider) + " API key for the selected model",
                 WarningAction::addKey, false, provider);
    }
    // A second pass, so that the missing keys of all providers come before the first pause or
    // server warning.
    for (ModelProvider provider : providers) {
        if (const auto paused = snapshot.processingPaused.find(provider); paused != snapshot.processingPaused.end()) {
            if (paused->second == Pause::key) {
                list.add(WarningKind::modelKeyRejected, name(provider) + " rejected the API key",
                         WarningAction::changeKey, true, provider);
            } else {
                // Every pause other than `key` lands here and reads as a used-up balance; a new
                // Pause value with another meaning would need its own branch.
                list.add(WarningKind::modelQuotaPaused,
                         "Cleanup stopped: the " + name(provider) + " balance is used up", WarningAction::retry, true,
                         provider);
            }
        }
        // Looked up apart from the pause, so one provider can get both warnings.
        if (const auto server = snapshot.modelServersNotRunning.find(provider);
            server != snapshot.modelServersNotRunning.end()) {
            list.add(WarningKind::modelServerNotRunning,
                     "The local model server is not running (" + server->second + ")", WarningAction::openSettings,
                     false, provider);
        }
    }
    if (snapshot.archive.failedProcessing > 0) {
        list.add(WarningKind::processingFailed,
                 "Cleanup or summary failed for " + recordingCount(snapshot.archive.failedProcessing),
                 WarningAction::retry);
    }
}

// The archive, the capture permissions, notifications and the old agent.
void addArchiveAndComputer(List& list, const Snapshot& snapshot) {
    const ArchiveCounts& archive = snapshot.archive;
    if (archive.withoutAudio > 0) {
        list.add(
            WarningKind::recordingsWithoutAudio,
            recordingCount(archive.withoutAudio) + (archive.withoutAudio == 1 ? " has" : " have") + " no audio yet",
            WarningAction::syncNow);
    }
    if (archive.hasProblem()) {
        list.add(WarningKind::archiveProblem, "The archive has a problem", WarningAction::diagnostics);
    }
    if (snapshot.protectedLocation) {
        list.add(WarningKind::protectedLocation, "The archive folder is in a protected location",
                 WarningAction::openSettings);
    }
    const CapturePermissions& permissions = snapshot.capturePermissions;
    // The refusals share their action and the source of their text. They differ in attention:
    // microphone and system audio ask for it, the screen does not.
    const auto refused = [&](WarningKind kind, CapturePermission refusedPermission, bool attention) {
        list.add(kind, std::string(RecordingText::refused(refusedPermission)), WarningAction::openPrivacySettings,
                 attention);
    };
    // Only `denied` warns, here and for the two below; any other state stays silent.
    if (permissions.microphone == PermissionState::denied) {
        refused(WarningKind::microphoneRefused, CapturePermission::microphone, true);
    }
    if (permissions.systemAudio == PermissionState::denied) {
        refused(WarningKind::systemAudioRefused, CapturePermission::systemAudio, true);
    }
    if (permissions.screen == PermissionState::denied) {
        refused(WarningKind::screenRefused, CapturePermission::screen, false);
    }
    // Compares the optional with false on purpose: when the answer is not known the comparison
    // fails and nothing is told, whereas negating the optional would warn.
    if (snapshot.notificationsAllowed == false) {
        list.add(WarningKind::notificationsOff, "Notifications are turned off for Ruvel",
                 WarningAction::openNotificationSettings);
    }
    if (snapshot.legacyAgentPresent) {
        list.add(WarningKind::legacyAgent,
                 "The old background service is still installed (syncing is held until it is removed)",
                 WarningAction::removeLegacyAgent);
    }
}

}  // namespace

// A `now` later than the snapshot's takenAt moves the overdue check and the wording of its time,
// but the session stays as it was judged at load.
std::vector<Warning> warnings(const Snapshot& snapshot, const Settings& settings, Timestamp now,
                              const TimeZone& timeZone) {
    List list;
    addSession(list, snapshot);
    addNoRecentSync(list, snapshot, settings, now, timeZone);
    if (settings.transcription.enabled) addTranscription(list, snapshot, settings.transcription);
    if (settings.processing.enabled) addProcessing(list, snapshot, settings);
    addArchiveAndComputer(list, snapshot);
    return list.take();
}

}  // namespace ruvel
