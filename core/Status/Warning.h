#pragma once
// The warnings: the status snapshot and the settings turned into a short,
// ordered list of things the user should know or fix, each with its text,
// the remedy the application offers beside it, whether it calls for the
// user's attention and, where it concerns one, the provider. The texts are
// for the views: the hours of a low balance stay on one line where a view
// wraps (Status/Figure.h). Pure: it reads nothing but its arguments and
// never fails.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/EnumTable.h"
#include "Config/Settings.h"
#include "Models/ModelProvider.h"
#include "Record/CapturePermission.h"
#include "Status/Snapshot.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel {

// Ordered by raw value, which is the position.
enum class WarningKind {
    notLoggedIn,
    sessionExpired,
    plaudUnreachable,
    downloadsFailed,
    syncError,
    noRecentSync,
    noAPIKey,
    keyRejected,
    quotaPaused,
    transcriptionsFailed,
    lowBalance,
    speechModelMissing,
    speechModelUnknown,
    speechModelUnloadable,
    noModelKey,
    modelKeyRejected,
    modelQuotaPaused,
    modelServerNotRunning,
    processingFailed,
    recordingsWithoutAudio,
    archiveProblem,
    protectedLocation,
    microphoneRefused,
    systemAudioRefused,
    screenRefused,
    notificationsOff,
    legacyAgent,
};

inline constexpr EnumTable warningKindTable{std::array{
    std::pair{WarningKind::notLoggedIn, 0},
    std::pair{WarningKind::sessionExpired, 1},
    std::pair{WarningKind::plaudUnreachable, 2},
    std::pair{WarningKind::downloadsFailed, 3},
    std::pair{WarningKind::syncError, 4},
    std::pair{WarningKind::noRecentSync, 5},
    std::pair{WarningKind::noAPIKey, 6},
    std::pair{WarningKind::keyRejected, 7},
    std::pair{WarningKind::quotaPaused, 8},
    std::pair{WarningKind::transcriptionsFailed, 9},
    std::pair{WarningKind::lowBalance, 10},
    std::pair{WarningKind::speechModelMissing, 11},
    std::pair{WarningKind::speechModelUnknown, 12},
    std::pair{WarningKind::speechModelUnloadable, 13},
    std::pair{WarningKind::noModelKey, 14},
    std::pair{WarningKind::modelKeyRejected, 15},
    std::pair{WarningKind::modelQuotaPaused, 16},
    std::pair{WarningKind::modelServerNotRunning, 17},
    std::pair{WarningKind::processingFailed, 18},
    std::pair{WarningKind::recordingsWithoutAudio, 19},
    std::pair{WarningKind::archiveProblem, 20},
    std::pair{WarningKind::protectedLocation, 21},
    std::pair{WarningKind::microphoneRefused, 22},
    std::pair{WarningKind::systemAudioRefused, 23},
    std::pair{WarningKind::screenRefused, 24},
    std::pair{WarningKind::notificationsOff, 25},
    std::pair{WarningKind::legacyAgent, 26},
}};

// The permission whose privacy pane the kind's action opens; none for the
// kinds that are not about a refused permission.
std::optional<CapturePermission> permission(WarningKind kind);

// The remedy a warning's row offers; `none` has no button.
enum class WarningAction {
    logIn,
    syncNow,
    diagnostics,
    changeKey,
    addKey,
    retry,
    openSettings,
    downloadSpeechModel,
    openNotificationSettings,
    openPrivacySettings,
    removeLegacyAgent,
    none,
};

struct Warning {
    // Identifies a row: no two warnings of one list share it.
    struct ID {
        WarningKind kind;
        std::optional<ModelProvider> provider;
        bool operator==(const ID&) const = default;
    };

    WarningKind kind;
    std::string text;
    WarningAction action;
    bool needsAttention;
    std::optional<ModelProvider> provider;

    ID id() const { return {kind, provider}; }

    bool operator==(const Warning&) const = default;
};

// At least one warning calls for attention; false for none.
bool needsAttention(const std::vector<Warning>& warnings);

// In the order of their checks, never sorted. Of the settings it reads the
// sync interval, the transcription engine, whether transcription is on and
// its low-balance threshold, and whether processing is on with its chosen
// providers. `now` and `timeZone` place the last sync in time.
std::vector<Warning> warnings(const Snapshot& snapshot, const Settings& settings, Timestamp now,
                              const TimeZone& timeZone);

}  // namespace ruvel

template <>
struct std::hash<ruvel::Warning::ID> {
    std::size_t operator()(const ruvel::Warning::ID& id) const noexcept {
        const std::size_t kind = std::hash<ruvel::WarningKind>{}(id.kind);
        return kind ^ (std::hash<std::optional<ruvel::ModelProvider>>{}(id.provider) + 0x9e3779b97f4a7c15ULL +
                       (kind << 6) + (kind >> 2));
    }
};
