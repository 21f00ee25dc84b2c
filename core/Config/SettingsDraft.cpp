/*
 * Converts between stored settings and the form the user edits. Filling a draft joins the key
 * terms into one text and splits each optional model choice into a provider and a typed name;
 * `applied` goes the other way, trimming and splitting again. It refuses a half-made choice before
 * building anything, then starts from the draft's own copy and overlays the fields that belong to
 * the settings in force.
 */
#include "Config/SettingsDraft.h"

#include "Base/Text.h"

namespace ruvel {

namespace {

bool isBlankOrNewline(char32_t scalar) { return isBlank(scalar) || isNewline(scalar); }

std::string trimmedText(std::string_view text) { return trimmingScalars(text, isBlankOrNewline); }

// One term per line; blank lines dropped, blanks around each term trimmed.
std::vector<std::string> splitKeyterms(std::string_view text) {
    std::vector<std::string> terms;
    std::string line;
    // Runs at each line break and once more after the loop, since the last line may have no break.
    // "alpha\n\n beta " gives "alpha" and "beta".
    auto finishLine = [&] {
        std::string term = trimmingScalars(line, isBlank);
        if (!term.empty()) terms.push_back(std::move(term));
        line.clear();
    };
    for (char32_t scalar : scalars(text)) {
        if (isNewline(scalar)) {
            finishLine();
        } else {
            appendScalar(line, scalar);
        }
    }
    finishLine();
    return terms;
}

std::string joinedKeyterms(const std::vector<std::string>& terms) {
    std::string text;
    for (const std::string& term : terms) {
        // The break goes between terms, so the text does not end in an empty line.
        if (!text.empty()) text.push_back('\n');
        text += term;
    }
    return text;
}

// A draft without a provider is complete: it stands for None.
bool isIncomplete(const SettingsDraft::ModelDraft& draft) { return draft.provider && trimmedText(draft.model).empty(); }

}  // namespace

SettingsDraft::ModelDraft SettingsDraft::ModelDraft::from(const std::optional<ModelChoice>& choice) {
    if (!choice) return {};
    return {choice->provider, choice->model};
}

std::optional<ModelChoice> SettingsDraft::ModelDraft::choice() const {
    std::string trimmed = trimmedText(model);
    // A provider without a model also gives none here, so `applied` must test isIncomplete first,
    // or a forgotten model would silently become None.
    if (!provider || trimmed.empty()) return std::nullopt;
    return ModelChoice{*provider, std::move(trimmed)};
}

std::string SettingsDraft::Incomplete::describe(Kind kind) {
    switch (kind) {
    case Kind::speechModel: return "Choose the speech-to-text model";
    case Kind::cleanupModel: return "Choose the cleanup model, or None";
    case Kind::summaryModel: return "Choose the summary model, or None";
    }
    return "Choose the speech-to-text model";
}

// Reads `settings`, which works because that member is declared before `speech` and is initialized
// first.
SettingsDraft::SettingsDraft() : speech(ModelDraft::from(settings.transcription.speechModel())) {}

SettingsDraft::SettingsDraft(const Settings& from)
    : settings(from),
      keyterms(joinedKeyterms(from.transcription.keyterms)),
      speech(ModelDraft::from(from.transcription.speechModel())),
      cleanup(ModelDraft::from(from.processing.cleanupModel)),
      summary(ModelDraft::from(from.processing.summaryModel)),
      loaded(true) {}

SettingsDraft::ModelDraft SettingsDraft::speechDraft(ModelProvider provider) const {
    const TranscriptionSettings& stored = settings.transcription;
    if (provider == ModelProvider::local) return {provider, stored.localModel};
    if (provider == stored.engine) return {provider, stored.model};
    // The stored hosted name belongs to the stored engine, so another hosted provider starts
    // empty: with ElevenLabs stored, picking OpenAI does not carry over "scribe_v3".
    return {provider, {}};
}

bool SettingsDraft::usesServerOnThisComputer() const {
    return cleanup.provider == ModelProvider::local || summary.provider == ModelProvider::local;
}

Settings SettingsDraft::applied(const Settings& current) const {
    const std::string speechModel = trimmedText(speech.model);
    // Speech has no None, so a missing provider fails as well. With several gaps, the order of
    // these tests decides which message appears.
    if (!speech.provider || speechModel.empty()) throw Incomplete(Incomplete::Kind::speechModel);
    if (isIncomplete(cleanup)) throw Incomplete(Incomplete::Kind::cleanupModel);
    if (isIncomplete(summary)) throw Incomplete(Incomplete::Kind::summaryModel);

    Settings result = settings;
    result.requestDelayMs = current.requestDelayMs;
    result.apiBase = current.apiBase;
    result.startAtLogin = current.startAtLogin;

    TranscriptionSettings& t = result.transcription;
    t.setSpeechModel({*speech.provider, speechModel});
    t.keyterms = splitKeyterms(keyterms);
    // Taken from `current`, so names changed since the draft was filled are not overwritten by its
    // older copy.
    t.speakerNames = current.transcription.speakerNames;

    ProcessingSettings& p = result.processing;
    p.cleanupModel = cleanup.choice();
    p.summaryModel = summary.choice();
    p.maxAttempts = current.processing.maxAttempts;
    p.localBase = trimmedText(settings.processing.localBase);
    // The result is not validated here; SettingsStore::write does that before saving.
    return result;
}

}  // namespace ruvel
