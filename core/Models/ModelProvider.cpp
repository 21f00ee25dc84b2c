/*
 * Answers questions about a provider from one row of constants per provider. The accessors look up
 * that row on each call and hold no other state, so a changed fact is edited in a single place.
 * Raw names come from the enum table in the header instead, and limits depend only on whether the
 * provider is the local one.
 */
#include "Models/ModelProvider.h"

namespace ruvel {

namespace {

// The views point at string literals, so those handed out by the accessors stay valid for the
// whole run. An empty keyFileName is what marks a provider as taking no key.
struct ProviderRow {
    std::string_view displayName;
    bool text;
    bool speech;
    std::optional<std::string_view> keyFileName;
    std::string_view baseEnvironmentKey;
    std::string_view defaultBase;
};

// The rows are function statics, so the returned reference outlives the call. A new enumerator
// needs its own row and case, or it falls through to the local row at the end.
const ProviderRow& row(ModelProvider provider) {
    static const ProviderRow elevenlabs{
        "ElevenLabs", false, true, "elevenlabs.key", "RUVEL_ELEVENLABS_API_BASE", "https://api.elevenlabs.io"};
    static const ProviderRow anthropic{
        "Anthropic", true, false, "anthropic.key", "RUVEL_ANTHROPIC_API_BASE", "https://api.anthropic.com"};
    static const ProviderRow openai{
        "OpenAI", true, true, "openai.key", "RUVEL_OPENAI_API_BASE", "https://api.openai.com"};
    static const ProviderRow openrouter{
        "OpenRouter", true, true, "openrouter.key", "RUVEL_OPENROUTER_API_BASE", "https://openrouter.ai/api"};
    static const ProviderRow local{"Local", true, true, std::nullopt, "RUVEL_LOCAL_API_BASE", "http://127.0.0.1:1234"};
    switch (provider) {
    case ModelProvider::elevenlabs: return elevenlabs;
    case ModelProvider::anthropic: return anthropic;
    case ModelProvider::openai: return openai;
    case ModelProvider::openrouter: return openrouter;
    case ModelProvider::local: return local;
    }
    return local;
}

}  // namespace

std::string_view rawValue(ModelProvider provider) { return modelProviderTable.toRaw(provider); }

std::optional<ModelProvider> modelProviderFromRaw(std::string_view raw) { return modelProviderTable.fromRaw(raw); }

std::string_view displayName(ModelProvider provider) { return row(provider).displayName; }

std::vector<ModelCapability> capabilities(ModelProvider provider) {
    std::vector<ModelCapability> out;
    if (row(provider).text) out.push_back(ModelCapability::text);
    if (row(provider).speech) out.push_back(ModelCapability::speech);
    return out;
}

bool can(ModelProvider provider, ModelCapability capability) {
    // Whatever is not text is answered from the speech flag, so a third capability would need its
    // own branch here.
    return capability == ModelCapability::text ? row(provider).text : row(provider).speech;
}

std::vector<ModelProvider> offering(ModelCapability capability) {
    std::vector<ModelProvider> out;
    // Keeps table order: for speech this gives elevenlabs, openai, openrouter, local, with
    // anthropic left out.
    for (ModelProvider provider : allModelProviders) {
        if (can(provider, capability)) out.push_back(provider);
    }
    return out;
}

// Derived from the file name, not stored as a flag, so the two answers cannot disagree.
bool needsKey(ModelProvider provider) { return row(provider).keyFileName.has_value(); }

std::optional<std::string_view> keyFileName(ModelProvider provider) { return row(provider).keyFileName; }

bool runsOnThisComputer(ModelProvider provider) { return provider == ModelProvider::local; }

ModelLimits limits(ModelProvider provider) {
    // The local server gets 1800 seconds and 2000-character chunks, the hosted providers 300
    // seconds and 6000.
    return runsOnThisComputer(provider) ? ModelLimits::onThisComputer : ModelLimits::hosted;
}

std::string_view baseEnvironmentKey(ModelProvider provider) { return row(provider).baseEnvironmentKey; }

std::string_view defaultBase(ModelProvider provider) { return row(provider).defaultBase; }

}  // namespace ruvel
