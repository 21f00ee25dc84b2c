// The settings.json form of the settings: unknown members are refused,
// absent and null members take their defaults, and writing leaves out the
// members that only repeat a built-in value.

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "Config/Settings.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

namespace {

// Refuses the first member, in document order, that is not one of `known`.
void refuseUnknownMembers(const json::In& in, std::initializer_list<std::string_view> known) {
    // The failure is raised on the member itself, not on the object that holds it.
    for (const std::string& key : in.keys()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) in[key].corrupted("unknown field `" + key + "`");
    }
}

// The member's value, or `fallback` when it is absent or null.
template <class T>
T member(const json::In& in, std::string_view key, T fallback) {
    // T comes from the fallback, so the type of the field passed in decides how the member is
    // decoded. Callers pass the field of a freshly built value, which keeps the defaults in the
    // struct's initializers and nowhere else.
    auto value = in.optional(key);
    return value ? value->decode<T>() : std::move(fallback);
}

ModelChoice decodeChoice(const json::In& in) {
    // Provider and model are read directly below, with no fallback, unlike the members read
    // through `member`.
    refuseUnknownMembers(in, {"provider", "model"});
    return {in["provider"].enumeration(modelProviderTable), in["model"].string()};
}

std::optional<ModelChoice> decodeOptionalChoice(const json::In& in, std::string_view key) {
    auto value = in.optional(key);
    // Absent and null both mean no choice, which lets the null written by encodeChoice read back
    // as none.
    if (!value) return std::nullopt;
    return decodeChoice(*value);
}

void encodeChoice(json::ObjectWriter& w, std::string_view key, const std::optional<ModelChoice>& choice) {
    if (!choice) {
        // Written as an explicit null, so the member still shows in the file when no model is
        // chosen.
        w.null(key);
        return;
    }
    w.object(key, [&](json::ObjectWriter& c) {
        c.field("provider", rawValue(choice->provider));
        c.field("model", choice->model);
    });
}

bool isAuto(std::string_view language) {
    // The length test must come first: this form of std::equal reads as many characters from
    // "auto" as `language` has. Only the input is lowered, so "AUTO" and "Auto" match too.
    return language.size() == 4 && std::equal(language.begin(), language.end(), "auto", [](char a, char b) {
               // std::tolower is undefined for negative values, which a plain char can hold for
               // bytes above 127; hence the cast.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

TranscriptionSettings TranscriptionSettings::decode(const json::In& in) {
    refuseUnknownMembers(in, {"enabled", "engine", "model", "local_model", "language", "keyterms", "low_credit_hours",
                              "delete_remote", "use_speaker_library", "max_attempts", "speaker_names"});
    TranscriptionSettings s;
    s.enabled = member(in, "enabled", s.enabled);
    // Any provider in the table is accepted here; whether it can transcribe is tested later by
    // Settings::validate.
    if (auto engine = in.optional("engine")) s.engine = engine->enumeration(modelProviderTable);
    s.model = member(in, "model", s.model);
    s.localModel = member(in, "local_model", s.localModel);
    // Three cases: absent or null keeps the default "cs", "auto" in any letter case clears the
    // language so the engine detects it, and other text is stored as it stands, its form left to
    // validation.
    if (auto language = in.optional("language")) {
        std::string text = language->string();
        s.language = isAuto(text) ? std::nullopt : std::optional(std::move(text));
    }
    s.keyterms = member(in, "keyterms", s.keyterms);
    s.lowCreditHours = member(in, "low_credit_hours", s.lowCreditHours);
    s.deleteRemote = member(in, "delete_remote", s.deleteRemote);
    s.useSpeakerLibrary = member(in, "use_speaker_library", s.useSpeakerLibrary);
    s.maxAttempts = member(in, "max_attempts", s.maxAttempts);
    // Cleaned on load, because the file may have been edited by hand and the map is expected to be
    // clean.
    s.speakerNames = cleanSpeakerNames(member(in, "speaker_names", s.speakerNames));
    return s;
}

void TranscriptionSettings::encode(json::ObjectWriter& w) const {
    w.field("enabled", enabled);
    // The engine left out here must be the one in the field's initializer; if the two differed, a
    // saved engine would read back as another.
    if (engine != ModelProvider::elevenlabs) w.field("engine", rawValue(engine));
    w.field("model", model);
    if (localModel != defaultLocalModel) w.field("local_model", localModel);
    // No language is written as "auto" and not as null, since decode would turn a null back into
    // "cs".
    w.field("language", language.value_or("auto"));
    w.field("keyterms", keyterms);
    w.field("low_credit_hours", lowCreditHours);
    w.field("delete_remote", deleteRemote);
    w.field("use_speaker_library", useSpeakerLibrary);
    w.field("max_attempts", maxAttempts);
    w.field("speaker_names", speakerNames);
}

ProcessingSettings ProcessingSettings::decode(const json::In& in) {
    refuseUnknownMembers(in,
                         {"enabled", "cleanup_model", "summary_model", "rename_folders", "max_attempts", "local_base"});
    ProcessingSettings s;
    s.enabled = member(in, "enabled", s.enabled);
    // No fallback is needed: without a choice the result is none, which is also the field's
    // default.
    s.cleanupModel = decodeOptionalChoice(in, "cleanup_model");
    s.summaryModel = decodeOptionalChoice(in, "summary_model");
    s.renameFolders = member(in, "rename_folders", s.renameFolders);
    s.maxAttempts = member(in, "max_attempts", s.maxAttempts);
    s.localBase = member(in, "local_base", s.localBase);
    return s;
}

void ProcessingSettings::encode(json::ObjectWriter& w) const {
    w.field("enabled", enabled);
    encodeChoice(w, "cleanup_model", cleanupModel);
    encodeChoice(w, "summary_model", summaryModel);
    w.field("rename_folders", renameFolders);
    w.field("max_attempts", maxAttempts);
    // While the base equals the built-in one it stays out of the file, so such a file follows the
    // built-in value if that changes.
    if (localBase != defaultBase(ModelProvider::local)) w.field("local_base", localBase);
}

Settings Settings::decode(const json::In& in) {
    refuseUnknownMembers(in, {"data_dir", "interval_minutes", "request_delay_ms", "api_base", "start_at_login",
                              "trash_removed_recordings", "transcription", "processing"});
    // Decoding checks names and types but not ranges: an interval_minutes of 0 is accepted here
    // and refused by validate.
    Settings s;
    s.dataDir = member(in, "data_dir", s.dataDir);
    s.intervalMinutes = member(in, "interval_minutes", s.intervalMinutes);
    s.requestDelayMs = member(in, "request_delay_ms", s.requestDelayMs);
    s.apiBase = member(in, "api_base", s.apiBase);
    s.startAtLogin = member(in, "start_at_login", s.startAtLogin);
    s.trashRemovedRecordings = member(in, "trash_removed_recordings", s.trashRemovedRecordings);
    // A missing section gives one with all its defaults; a present one is decoded by its own type,
    // which refuses its own unknown members.
    s.transcription = member(in, "transcription", s.transcription);
    s.processing = member(in, "processing", s.processing);
    return s;
}

void Settings::encode(json::ObjectWriter& w) const {
    // Every top-level member is written, even one equal to its default; only the two sections
    // leave members out.
    w.field("data_dir", dataDir);
    w.field("interval_minutes", intervalMinutes);
    w.field("request_delay_ms", requestDelayMs);
    w.field("api_base", apiBase);
    w.field("start_at_login", startAtLogin);
    w.field("trash_removed_recordings", trashRemovedRecordings);
    w.field("transcription", transcription);
    w.field("processing", processing);
}

}  // namespace ruvel
