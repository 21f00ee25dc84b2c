// The rules a settings value must meet before it is used or written, tested
// in a fixed order so the user always sees the same first problem.

#include <cmath>

#include "Base/Text.h"
#include "Config/ConfigURL.h"
#include "Config/Settings.h"

namespace ruvel {

namespace {

// Throwing ends validate at the first broken rule, so a check may rely on those before it.
[[noreturn]] void broken(std::string message) { throw SettingsError::invalid(std::move(message)); }

bool isBlankText(std::string_view text) { return trimmingWhitespace(text).empty(); }

bool isLanguageCode(std::string_view code) {
    // Tests the form only: two or three ASCII letters pass whether or not such a code is assigned,
    // while "en-US" fails on its length. An empty code fails here too.
    if (code.size() < 2 || code.size() > 3) return false;
    for (char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

void validateChoice(const std::optional<ModelChoice>& choice, std::string_view key) {
    if (!choice) return;
    // Builds the member's path for the message, as in "processing.cleanup_model.model must not be
    // empty".
    const std::string prefix = "processing." + std::string(key);
    if (!can(choice->provider, ModelCapability::text))
        broken(prefix + ".provider must be a provider that generates text");
    if (isBlankText(choice->model)) broken(prefix + ".model must not be empty");
}

}  // namespace

void Settings::validate(const std::filesystem::path& userHome) const {
    const TranscriptionSettings& t = transcription;
    const ProcessingSettings& p = processing;
    if (intervalMinutes < 1) broken("interval_minutes must be at least 1");
    if (requestDelayMs < 0) broken("request_delay_ms must be zero or more");
    // Tested after expansion, so "~/Plaud" passes when the home folder is absolute, while
    // "~user/x" stays unchanged and is refused.
    if (!expandTilde(dataDir, userHome).starts_with("/")) broken("data_dir must be an absolute path or start with ~/");
    if (!can(t.engine, ModelCapability::speech)) broken("transcription.engine must be a provider that transcribes");
    // Both model names are tested whichever engine is set, so a blank local_model is refused even
    // while a hosted engine is in use.
    if (isBlankText(t.model)) broken("transcription.model must not be empty");
    if (isBlankText(t.localModel)) broken("transcription.local_model must not be empty");
    // No language is valid and means detection.
    if (t.language && !isLanguageCode(*t.language)) {
        broken("transcription.language must be an ISO 639-1 or 639-3 code, or \"auto\"");
    }
    // The finite test is needed because NaN compares false with 0 and would pass the second test;
    // it also refuses infinity.
    if (!std::isfinite(t.lowCreditHours) || t.lowCreditHours < 0)
        broken("transcription.low_credit_hours must be zero or more");
    if (t.maxAttempts < 1) broken("transcription.max_attempts must be at least 1");
    for (const std::string& term : t.keyterms) {
        // The settings form already drops blank lines, but terms read from the file arrive
        // unfiltered.
        if (isBlankText(term)) broken("transcription.keyterms must not contain empty terms");
    }
    validateChoice(p.cleanupModel, "cleanup_model");
    validateChoice(p.summaryModel, "summary_model");
    if (p.maxAttempts < 1) broken("processing.max_attempts must be at least 1");
    if (!isHTTPURL(p.localBase)) broken("processing.local_base must be an http or https URL");
    // The Plaud token travels to this base: never in the clear over the network.
    if (!isSecretSafeBase(apiBase)) broken("api_base must be an https URL, or http for a loopback host");
}

}  // namespace ruvel
