#pragma once
// The user's settings as stored in settings.json: the archive folder, the
// sync interval, the Plaud API base, the speech engine and its options, and
// the language models that clean transcripts and write titles and summaries.
// Every field has a default. Reading refuses members the file does not define;
// validation names the first broken rule; both fail with SettingsError.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"
#include "Config/ConfigDefaults.h"
#include "JSON/Forward.h"
#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"

namespace ruvel {

// The failures of reading, validating and loading the settings and configuration.
class SettingsError : public ErrorOf<SettingsError> {
public:
    enum class Kind { unreadable, invalidFile, invalid, invalidEnvironment };

    // "cannot read settings file <path>: <reason>"
    static SettingsError unreadable(std::string path, std::string reason) {
        return {Kind::unreadable, std::move(path), std::move(reason)};
    }
    // "invalid settings file <path>: <reason>"
    static SettingsError invalidFile(std::string path, std::string reason) {
        return {Kind::invalidFile, std::move(path), std::move(reason)};
    }
    // The message itself.
    static SettingsError invalid(std::string message) { return {Kind::invalid, {}, std::move(message)}; }
    static SettingsError invalidEnvironment(std::string message) {
        return {Kind::invalidEnvironment, {}, std::move(message)};
    }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // The reason, or the message of invalid and invalidEnvironment.
    const std::string& text() const { return text_; }

    bool operator==(const SettingsError& other) const {
        return kind_ == other.kind_ && path_ == other.path_ && text_ == other.text_;
    }

private:
    SettingsError(Kind kind, std::string path, std::string text)
        : ErrorOf(describe(kind, path, text)), kind_(kind), path_(std::move(path)), text_(std::move(text)) {}
    static std::string describe(Kind kind, const std::string& path, const std::string& text);

    Kind kind_;
    std::string path_;
    std::string text_;
};

struct TranscriptionSettings {
    static constexpr std::string_view defaultLocalModel = "large-v3-v20240930_turbo";

    bool enabled = true;
    ModelProvider engine = ModelProvider::elevenlabs;  // must offer speech
    std::string model = "scribe_v3";                   // for the hosted engines
    std::string localModel = std::string(defaultLocalModel);
    std::optional<std::string> language = "cs";  // ISO 639-1 or 639-3; none: the engine detects it
    std::vector<std::string> keyterms;
    double lowCreditHours = 2.0;  // warn below this ElevenLabs balance
    bool deleteRemote = true;
    bool useSpeakerLibrary = true;
    std::int64_t maxAttempts = 3;
    // Library speakers' display names by speaker identifier, always clean.
    std::map<std::string, std::string> speakerNames;

    // The engine with the model it uses (the local model for `local`).
    ModelChoice speechModel() const;
    void setSpeechModel(const ModelChoice& choice);
    // The model name recorded with each transcript.
    std::string transcriptModel() const;
    bool readsElevenLabsBalance(bool keyStored) const;
    // Sets one name, then cleans the whole map: a name that cleans to
    // nothing removes the entry.
    void setSpeakerName(std::string_view name, std::string_view speakerID);

    // Keys and values trimmed, inner runs of white space, line breaks and
    // control or format characters made one space; pairs with an empty side
    // dropped; of keys that clean alike, the one sorting last wins.
    static std::map<std::string, std::string> cleanSpeakerNames(const std::map<std::string, std::string>& names);

    static TranscriptionSettings decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;

    bool operator==(const TranscriptionSettings&) const = default;
};

struct ProcessingSettings {
    bool enabled = true;
    std::optional<ModelChoice> cleanupModel;  // none: no cleanup
    std::optional<ModelChoice> summaryModel;  // none: no titles and summaries
    bool renameFolders = true;
    std::int64_t maxAttempts = 3;
    std::string localBase = std::string(defaultBase(ModelProvider::local));

    // The providers of the two choices, each once, in the order of the text providers.
    std::vector<ModelProvider> selectedProviders() const;
    // The built-in base without environment override or trimming.
    std::string apiBase(ModelProvider provider) const;

    static ProcessingSettings decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;

    bool operator==(const ProcessingSettings&) const = default;
};

struct Settings {
    std::string dataDir = "~/Plaud";  // absolute, or starting with "~/"
    std::int64_t intervalMinutes = 15;
    std::int64_t requestDelayMs = 250;
    std::string apiBase = std::string(Defaults::apiBase);
    bool startAtLogin = false;
    bool trashRemovedRecordings = false;
    TranscriptionSettings transcription;
    ProcessingSettings processing;

    // Tests the rules in order; the first broken one fails with SettingsError::invalid.
    void validate(const std::filesystem::path& userHome) const;

    static Settings decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;

    bool operator==(const Settings&) const = default;
};

// A max_attempts setting as the planners take it: below 1 gives 0, and a
// number beyond 32 bits gives the largest 32-bit one.
std::uint32_t attemptLimit(std::int64_t maxAttempts);

// "~" gives the home folder, "~/rest" the home folder with rest appended;
// any other text (also "~user/...") comes back unchanged.
std::string expandTilde(std::string_view path, const std::filesystem::path& userHome);

}  // namespace ruvel
