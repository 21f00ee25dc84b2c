#pragma once
// One line of the diagnostics pane: what was checked, whether it passed, the
// sentence shown and, for key and model-server checks, the provider. Within
// one run no two checks share a kind and provider, so that pair (the `ID`)
// is the line's identity. Pure data; nothing fails.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Base/EnumTable.h"
#include "Models/ModelProvider.h"

namespace ruvel {

struct DiagnosticCheck {
    // In the order the groups run.
    enum class Kind {
        settings,
        session,
        plaudReachable,
        archiveWritable,
        archiveLocation,
        callbackPort,
        elevenLabsKey,
        elevenLabsAPI,
        elevenLabsBalance,
        transcription,
        speechModel,
        speechEngine,
        modelKey,
        modelServer,
        cleanupModel,
        summaryModel,
        speechToTextModel,
        microphone,
        systemAudio,
        screenRecording,
        notifications,
        loginItem,
    };

    struct ID {
        Kind kind;
        std::optional<ModelProvider> provider;
        bool operator==(const ID&) const = default;
    };

    Kind kind = Kind::settings;
    bool ok = false;
    std::string message;
    // Set only on modelKey checks (the provider whose key was checked) and on modelServer checks (local).
    std::optional<ModelProvider> provider;

    ID id() const { return {kind, provider}; }

    bool operator==(const DiagnosticCheck&) const = default;
};

// The raw value of a kind is its case name.
inline constexpr EnumTable diagnosticKindTable{std::array{
    std::pair{DiagnosticCheck::Kind::settings, std::string_view("settings")},
    std::pair{DiagnosticCheck::Kind::session, std::string_view("session")},
    std::pair{DiagnosticCheck::Kind::plaudReachable, std::string_view("plaudReachable")},
    std::pair{DiagnosticCheck::Kind::archiveWritable, std::string_view("archiveWritable")},
    std::pair{DiagnosticCheck::Kind::archiveLocation, std::string_view("archiveLocation")},
    std::pair{DiagnosticCheck::Kind::callbackPort, std::string_view("callbackPort")},
    std::pair{DiagnosticCheck::Kind::elevenLabsKey, std::string_view("elevenLabsKey")},
    std::pair{DiagnosticCheck::Kind::elevenLabsAPI, std::string_view("elevenLabsAPI")},
    std::pair{DiagnosticCheck::Kind::elevenLabsBalance, std::string_view("elevenLabsBalance")},
    std::pair{DiagnosticCheck::Kind::transcription, std::string_view("transcription")},
    std::pair{DiagnosticCheck::Kind::speechModel, std::string_view("speechModel")},
    std::pair{DiagnosticCheck::Kind::speechEngine, std::string_view("speechEngine")},
    std::pair{DiagnosticCheck::Kind::modelKey, std::string_view("modelKey")},
    std::pair{DiagnosticCheck::Kind::modelServer, std::string_view("modelServer")},
    std::pair{DiagnosticCheck::Kind::cleanupModel, std::string_view("cleanupModel")},
    std::pair{DiagnosticCheck::Kind::summaryModel, std::string_view("summaryModel")},
    std::pair{DiagnosticCheck::Kind::speechToTextModel, std::string_view("speechToTextModel")},
    std::pair{DiagnosticCheck::Kind::microphone, std::string_view("microphone")},
    std::pair{DiagnosticCheck::Kind::systemAudio, std::string_view("systemAudio")},
    std::pair{DiagnosticCheck::Kind::screenRecording, std::string_view("screenRecording")},
    std::pair{DiagnosticCheck::Kind::notifications, std::string_view("notifications")},
    std::pair{DiagnosticCheck::Kind::loginItem, std::string_view("loginItem")},
}};

}  // namespace ruvel

// The kind's raw value, then a marker for no provider or the marker and the provider's raw value.
template <>
struct std::hash<ruvel::DiagnosticCheck::ID> {
    std::size_t operator()(const ruvel::DiagnosticCheck::ID& id) const noexcept {
        const std::hash<std::string_view> text;
        std::size_t h = text(ruvel::diagnosticKindTable.toRaw(id.kind));
        const auto mix = [&h](std::size_t value) { h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(id.provider ? 1 : 0);
        if (id.provider) mix(text(ruvel::modelProviderTable.toRaw(*id.provider)));
        return h;
    }
};
