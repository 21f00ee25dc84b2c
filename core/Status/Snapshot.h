#pragma once
// The status picture: one read-only value taken from state.json, tokens.json,
// the key files, an archive scan, the on-device model files, the settings and
// the facts only the application knows. Loading never fails: every source
// that cannot be read gives its fallback, and only three fixed lines (on the
// "app" channel, without the underlying error) say so. The job coordinator
// loads it, outside its lock, and then fills in the two fields it keeps itself.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "Config/Config.h"
#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"
#include "Record/CapturePermissions.h"
#include "Speech/SpeechModelStatus.h"
#include "State/AppState.h"
#include "Status/AppFacts.h"
#include "Status/ArchiveCounts.h"
#include "Status/BalanceInfo.h"
#include "Status/KeyPresence.h"
#include "Status/LastRunInfo.h"
#include "Status/SessionState.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct Snapshot {
    Timestamp takenAt;
    std::optional<LastRunInfo> lastRun;
    ArchiveCounts archive;
    SessionState session;
    bool transcriptionEnabled = false;
    // Exactly the providers that take a key; never the local server.
    std::map<ModelProvider, KeyPresence> modelKeys;
    bool processingEnabled = false;
    std::optional<ModelChoice> cleanupModel;
    std::optional<ModelChoice> summaryModel;
    std::map<ModelProvider, Pause> processingPaused;
    // Filled by the coordinator: local model servers found not running, with
    // "host" or "host:port" of their base.
    std::map<ModelProvider, std::string> modelServersNotRunning;
    // Only with transcription on and an engine other than ElevenLabs.
    std::optional<SpeechModelStatus> speechModel;
    // Filled by the coordinator: the on-device model failed to load in the last job that tried.
    bool speechModelLoadFailed = false;
    std::optional<Pause> pause;
    std::optional<Timestamp> pausedAt;
    // Only with the ElevenLabs engine, transcription on or off.
    std::optional<BalanceInfo> balance;
    std::optional<std::string> protectedLocation;
    std::optional<bool> notificationsAllowed;
    bool legacyAgentPresent = false;
    LoginItemState loginItem = LoginItemState::unknown;
    CapturePermissions capturePermissions;

    // `now` becomes `takenAt` and decides the session; `timeZone` names the archive's folders.
    static Snapshot load(const Config& config, Timestamp now, const AppFacts& facts, const TimeZone& timeZone);

    // `missing` for a provider without an entry, so always for the local server.
    KeyPresence modelKey(ModelProvider provider) const;
    // The local server needs no key; every other provider needs a stored one.
    bool modelReady(ModelProvider provider) const;
    std::set<ModelProvider> readyProviders() const;

    bool operator==(const Snapshot&) const = default;
};

}  // namespace ruvel
