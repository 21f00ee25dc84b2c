#pragma once
// The closed table of model providers: four hosted services reached with an
// API key and a server the user runs on this computer. Everything about a
// provider that is not its wire protocol is read from here. Pure; nothing fails.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Base/Duration.h"
#include "Base/EnumTable.h"

namespace ruvel {

enum class ModelCapability { text, speech };

inline constexpr EnumTable modelCapabilityTable{std::array{
    std::pair{ModelCapability::text, std::string_view("text")},
    std::pair{ModelCapability::speech, std::string_view("speech")},
}};

enum class ModelProvider { elevenlabs, anthropic, openai, openrouter, local };

// Stored and sent as these raw values.
inline constexpr EnumTable modelProviderTable{std::array{
    std::pair{ModelProvider::elevenlabs, std::string_view("elevenlabs")},
    std::pair{ModelProvider::anthropic, std::string_view("anthropic")},
    std::pair{ModelProvider::openai, std::string_view("openai")},
    std::pair{ModelProvider::openrouter, std::string_view("openrouter")},
    std::pair{ModelProvider::local, std::string_view("local")},
}};

inline constexpr auto allModelProviders = modelProviderTable.allCases();

struct ModelLimits {
    Duration generateTimeout;             // one generation request
    std::int64_t cleanupChunkCharacters;  // the most characters of one cleanup chunk

    static const ModelLimits hosted;
    static const ModelLimits onThisComputer;

    bool operator==(const ModelLimits&) const = default;
};

inline const ModelLimits ModelLimits::hosted{Duration::seconds(300), 6000};
inline const ModelLimits ModelLimits::onThisComputer{Duration::seconds(1800), 2000};

std::string_view rawValue(ModelProvider provider);
std::optional<ModelProvider> modelProviderFromRaw(std::string_view raw);

// "ElevenLabs", "Anthropic", "OpenAI", "OpenRouter", "Local".
std::string_view displayName(ModelProvider provider);
std::vector<ModelCapability> capabilities(ModelProvider provider);
bool can(ModelProvider provider, ModelCapability capability);
// The providers with the capability, in table order.
std::vector<ModelProvider> offering(ModelCapability capability);
bool needsKey(ModelProvider provider);
// "<raw value>.key"; none for the local server.
std::optional<std::string_view> keyFileName(ModelProvider provider);
bool runsOnThisComputer(ModelProvider provider);
ModelLimits limits(ModelProvider provider);
// The environment variable that overrides the provider's API base.
std::string_view baseEnvironmentKey(ModelProvider provider);
// The built-in API base, never ending in "/".
std::string_view defaultBase(ModelProvider provider);

}  // namespace ruvel
