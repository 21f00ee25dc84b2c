/*
 * Holds the logic behind the settings values: picking the stored model name that goes with the
 * speech engine, cleaning speaker names, listing the chosen text providers and expanding a leading
 * tilde. The speech model lives in two fields, one for the local engine and one shared by the
 * hosted engines, and the getter and setter choose between them by provider. Setting a speaker
 * name cleans the whole map again, so removal and merging of keys follow from the cleaning rules
 * alone.
 */
#include "Config/Settings.h"

#include <algorithm>
#include <limits>

#include "Base/Text.h"

namespace ruvel {

// Static, because the constructor passes the result to its base class before the members exist;
// that call also comes before path and text are moved into their fields.
std::string SettingsError::describe(Kind kind, const std::string& path, const std::string& text) {
    switch (kind) {
    case Kind::unreadable: return "cannot read settings file " + path + ": " + text;
    case Kind::invalidFile: return "invalid settings file " + path + ": " + text;
    case Kind::invalid:
    case Kind::invalidEnvironment: return text;
    }
    return text;
}

std::uint32_t attemptLimit(std::int64_t maxAttempts) {
    // Clamps in 64 bits before narrowing: -5 gives 0 and 4294967296 gives 4294967295, where a bare
    // cast would wrap the latter to 0.
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(maxAttempts, 0, std::numeric_limits<std::uint32_t>::max()));
}

ModelChoice TranscriptionSettings::speechModel() const {
    return {engine, engine == ModelProvider::local ? localModel : model};
}

void TranscriptionSettings::setSpeechModel(const ModelChoice& choice) {
    // Only the name for the chosen provider is replaced, so going to the local engine and back
    // finds the hosted name still in `model`.
    engine = choice.provider;
    (choice.provider == ModelProvider::local ? localModel : model) = choice.model;
}

std::string TranscriptionSettings::transcriptModel() const {
    switch (engine) {
    case ModelProvider::elevenlabs: return model;
    case ModelProvider::local: return "whisper-" + localModel;
    case ModelProvider::anthropic:
    case ModelProvider::openai:
    case ModelProvider::openrouter: break;
    }
    return std::string(rawValue(engine)) + "/" + model;
}

bool TranscriptionSettings::readsElevenLabsBalance(bool keyStored) const {
    return keyStored && enabled && engine == ModelProvider::elevenlabs;
}

void TranscriptionSettings::setSpeakerName(std::string_view name, std::string_view speakerID) {
    speakerNames.insert_or_assign(std::string(speakerID), std::string(name));
    speakerNames = cleanSpeakerNames(speakerNames);
}

namespace {

bool separatesSpeakerName(char32_t scalar) { return isWhiteSpace(scalar) || isControl(scalar) || isFormat(scalar); }

std::string cleanName(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char32_t scalar : scalars(text)) {
        if (separatesSpeakerName(scalar)) {
            // A separator is only remembered, and only after some text; the space is written ahead
            // of the next kept character. So "  Ann \t Lee " gives "Ann Lee", with nothing left at
            // either end.
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        appendScalar(out, scalar);
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> TranscriptionSettings::cleanSpeakerNames(
    const std::map<std::string, std::string>& names) {
    // The map iterates in ascending byte order of the raw keys, so the last
    // raw key that cleans to a given key is the one kept.
    std::map<std::string, std::string> clean;
    for (const auto& [key, value] : names) {
        std::string cleanKey = cleanName(key);
        std::string cleanValue = cleanName(value);
        if (!cleanKey.empty() && !cleanValue.empty())
            clean.insert_or_assign(std::move(cleanKey), std::move(cleanValue));
    }
    return clean;
}

std::vector<ModelProvider> ProcessingSettings::selectedProviders() const {
    std::vector<ModelProvider> selected;
    // Walking the text providers instead of the two choices prevents duplicates, and leaves out a
    // chosen provider that is not among them.
    for (ModelProvider provider : offering(ModelCapability::text)) {
        if ((cleanupModel && cleanupModel->provider == provider) ||
            (summaryModel && summaryModel->provider == provider)) {
            selected.push_back(provider);
        }
    }
    return selected;
}

std::string ProcessingSettings::apiBase(ModelProvider provider) const {
    return provider == ModelProvider::local ? localBase : std::string(defaultBase(provider));
}

std::string expandTilde(std::string_view path, const std::filesystem::path& userHome) {
    if (path != "~" && !path.starts_with("~/")) return std::string(path);
    std::string home = userHome.string();
    // "~/" has length 2 and so counts as having no rest, giving the home folder alone.
    std::string_view rest = path.size() > 2 ? path.substr(2) : std::string_view();
    std::string expanded = home;
    if (!rest.empty()) {
        // With "/" as home no second slash is added; trailing slashes are then cut down to a lone
        // "/".
        if (expanded.empty() || expanded.back() != '/') expanded.push_back('/');
        expanded.append(rest);
    }
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    return expanded;
}

}  // namespace ruvel
