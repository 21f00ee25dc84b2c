/*
 * Gathers the status picture in one pass. The state is loaded first because the archive counts,
 * the balance, the last run and the pauses draw on it; session, keys and archive are each read by
 * a helper that turns an Error into a fallback value and a fixed log line. The key queries on the
 * finished value use the presence noted at load and open no file.
 */
#include "Status/Snapshot.h"

#include "Archive/Archive.h"
#include "Base/Log.h"
#include "Plaud/TokenStore.h"
#include "State/StateStore.h"

namespace ruvel {

namespace {

SessionState readSession(const Config& config, Timestamp now) {
    try {
        // A load that gives no tokens becomes NotLoggedIn inside `of`; only a thrown Error becomes
        // Unreadable, so the two stay apart.
        return SessionState::of(TokenStore(config.paths.tokens()).load(), now);
    } catch (const Error&) {
        Log::app.error("token file unreadable");
        return {SessionState::Unreadable{}};
    }
}

// Expects a provider that takes a key, as readKeys passes: the error path dereferences its key
// file name without a check.
KeyPresence readKey(const ModelKeyStore& keys, ModelProvider provider) {
    // The environment goes first for ElevenLabs: with a key there the file is not opened, so a
    // damaged file cannot turn the answer into unreadable.
    if (provider == ModelProvider::elevenlabs && keys.elevenLabsEnvironmentKey()) return KeyPresence::environment;
    try {
        return keys.loadFile(provider) ? KeyPresence::file : KeyPresence::missing;
    } catch (const Error&) {
        Log::app.error("%{public}s key file unreadable", *keyFileName(provider));
        return KeyPresence::unreadable;
    }
}

std::map<ModelProvider, KeyPresence> readKeys(const Config& config) {
    const ModelKeyStore keys = config.modelKeyStore();
    std::map<ModelProvider, KeyPresence> presence;
    for (ModelProvider provider : allModelProviders) {
        if (needsKey(provider)) presence[provider] = readKey(keys, provider);
    }
    return presence;
}

ArchiveCounts countArchive(const Config& config, const AppState& state, const TimeZone& timeZone) {
    try {
        const ArchiveScan scan = Archive(config.paths.archive, timeZone).scan();
        return ArchiveCounts::of(scan, config.transcription().maxAttempts, state.transcription.retranscribe,
                                 config.processing());
    } catch (const Error&) {
        Log::app.error("archive unreadable");
        // The counts keep their defaults, and the mark tells a failed scan from an archive that is
        // really empty.
        ArchiveCounts counts;
        counts.unreadable = true;
        return counts;
    }
}

}  // namespace

Snapshot Snapshot::load(const Config& config, Timestamp now, const AppFacts& facts, const TimeZone& timeZone) {
    const TranscriptionSettings& transcription = config.transcription();
    const ProcessingSettings& processing = config.processing();
    // One loaded copy serves every use below, so the queue, the pauses and the last run belong to
    // the same moment.
    const AppState state = StateStore(config.paths.state()).load();

    Snapshot snapshot;
    snapshot.session = readSession(config, now);
    snapshot.modelKeys = readKeys(config);
    snapshot.archive = countArchive(config, state, timeZone);
    if (transcription.engine == ModelProvider::elevenlabs) {
        snapshot.balance = BalanceInfo::latest(facts.liveBalance, state.transcription.balance);
    }
    if (state.lastRun) snapshot.lastRun = LastRunInfo::of(*state.lastRun);
    snapshot.processingEnabled = processing.enabled;
    snapshot.cleanupModel = processing.cleanupModel;
    snapshot.summaryModel = processing.summaryModel;
    snapshot.processingPaused = state.processing.paused;
    if (auto place = config.archiveProtectedLocation()) snapshot.protectedLocation = std::string(*place);
    if (transcription.enabled && transcription.engine != ModelProvider::elevenlabs) {
        snapshot.speechModel =
            SpeechModelStatus::of(transcription.localModel, SpeechModelFolder(config.paths.models()));
    }
    snapshot.takenAt = now;
    snapshot.transcriptionEnabled = transcription.enabled;
    snapshot.pause = state.transcription.paused;
    snapshot.pausedAt = state.transcription.pausedAt;
    snapshot.notificationsAllowed = facts.notificationsAllowed;
    snapshot.legacyAgentPresent = facts.legacyAgentPresent;
    snapshot.loginItem = facts.loginItem;
    snapshot.capturePermissions = facts.capturePermissions;
    return snapshot;
}

KeyPresence Snapshot::modelKey(ModelProvider provider) const {
    const auto entry = modelKeys.find(provider);
    return entry == modelKeys.end() ? KeyPresence::missing : entry->second;
}

// needsKey is asked first: the local server has no entry, so modelKey alone would call it missing
// and never ready.
bool Snapshot::modelReady(ModelProvider provider) const { return !needsKey(provider) || isStored(modelKey(provider)); }

std::set<ModelProvider> Snapshot::readyProviders() const {
    std::set<ModelProvider> ready;
    for (ModelProvider provider : allModelProviders) {
        if (modelReady(provider)) ready.insert(provider);
    }
    return ready;
}

}  // namespace ruvel
