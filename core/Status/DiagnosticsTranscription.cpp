/*
 * Reports on the engine that turns speech into text. `transcriptionChecks` picks one of four
 * routes from the settings: a single line when transcription is off, the on-device checks, the
 * ElevenLabs group, or one line for another hosted engine. The routes with several steps stop
 * early when a later question would be pointless, as with a missing key or incomplete model files.
 */
#include <string>
#include <variant>

#include "Base/DecimalText.h"
#include "Base/Error.h"
#include "Base/Overloaded.h"
#include "Speech/SpeechModelStatus.h"
#include "State/StateStore.h"
#include "Status/Diagnostics.h"

namespace ruvel::Diagnostics {

namespace {

using Kind = DiagnosticCheck::Kind;

DiagnosticCheck pausedCheck() { return {Kind::transcription, false, "Transcription is paused", {}}; }

DiagnosticCheck balanceCheck(const Balance& balance, double lowCreditHours) {
    std::string message = "About " + oneDecimal(balance.hours) + " hours of transcription left (warning below " +
                          oneDecimal(lowCreditHours) + ")";
    if (!balance.usageKnown) message += "; usage data unavailable";
    // Reaching the threshold exactly still passes: with a warning level of 2 hours, 2 hours left
    // pass and 1.9 fail. The full values are compared, not the one-decimal texts. Unknown usage
    // extends the sentence but does not fail the line.
    return {Kind::elevenLabsBalance, lowCreditHours <= balance.hours, std::move(message), {}};
}

// Without a usable key the group ends at the key check: transcription is simply off.
std::vector<DiagnosticCheck> elevenLabsChecks(const Config& config, const DiagnosticsProbes& probes,
                                              std::optional<Pause> paused) {
    std::vector<DiagnosticCheck> checks;
    // The environment's key wins, and the key file is then not opened, so its state has no
    // influence on the result.
    std::optional<APIKey> key = config.elevenLabsEnvKey;
    if (key) {
        checks.push_back({Kind::elevenLabsKey, true, "API key from the ELEVEN_LABS_API_KEY environment variable", {}});
    } else {
        try {
            key = config.modelKeyStore().loadFile(ModelProvider::elevenlabs);
        } catch (const Error&) {
            return {{Kind::elevenLabsKey, false, "The ElevenLabs key file cannot be read", {}}};
        }
        if (!key) {
            return {
                {Kind::elevenLabsKey, true, "No ElevenLabs API key; transcription is off until one is entered", {}}};
        }
        checks.push_back({Kind::elevenLabsKey, true, "API key stored", {}});
    }
    // One request answers two questions: a balance shows that the key is accepted and also gives
    // the hours left, while either error gives one failed line and no balance line. The result is
    // a temporary that lives until the visit ends, so no handler may keep a reference into it.
    std::visit(Overloaded{
                   [&](const Balance& balance) {
                       checks.push_back({Kind::elevenLabsAPI, true, "ElevenLabs accepts the key", {}});
                       checks.push_back(balanceCheck(balance, config.transcription().lowCreditHours));
                   },
                   [&](ElevenLabsProbeResult::KeyRejected) {
                       checks.push_back({Kind::elevenLabsAPI, false, "ElevenLabs rejected the API key", {}});
                   },
                   [&](ElevenLabsProbeResult::Failed) {
                       checks.push_back({Kind::elevenLabsAPI, false, "ElevenLabs could not be reached", {}});
                   },
               },
               probes.elevenLabs(*key).value);
    // The pause is added whatever the probe answered. With a stored key, an accepted request and a
    // pause, the group has four lines: key, API, balance, paused.
    if (paused) checks.push_back(pausedCheck());
    return checks;
}

// A paused engine is the group's one line; its key is not read here.
DiagnosticCheck hostedCheck(const Config& config, ModelProvider engine, std::optional<Pause> paused) {
    if (paused) return pausedCheck();
    const std::string name(displayName(engine));
    try {
        // Only the presence of a key matters here; it is not tried against the provider. A missing
        // key passes with its own sentence below, whereas an unreadable file fails.
        if (config.modelKeyStore().loadFile(engine))
            return {Kind::transcription, true, "Transcription with " + name, {}};
    } catch (const Error&) {
        return {Kind::transcription, false, "The " + name + " key file cannot be read", {}};
    }
    return {Kind::transcription, true, "No " + name + " API key; transcription is off until one is entered", {}};
}

}  // namespace

std::vector<DiagnosticCheck> transcriptionChecks(const Config& config, const DiagnosticsProbes& probes,
                                                 bool speechEngineBusy) {
    const TranscriptionSettings& transcription = config.transcription();
    if (!transcription.enabled) return {{Kind::elevenLabsKey, true, "Transcription is turned off", {}}};
    if (transcription.engine == ModelProvider::local) return speechChecks(config, probes, speechEngineBusy);
    // The on-device engine has already returned at this point, so a stored pause shows up for
    // hosted engines only.
    const std::optional<Pause> paused = StateStore(config.paths.state()).load().transcription.paused;
    if (transcription.engine == ModelProvider::elevenlabs) return elevenLabsChecks(config, probes, paused);
    return {hostedCheck(config, transcription.engine, paused)};
}

std::vector<DiagnosticCheck> speechChecks(const Config& config, const DiagnosticsProbes& probes, bool busy) {
    const std::string& modelID = config.transcription().localModel;
    const SpeechModelStatus status = SpeechModelStatus::of(modelID, SpeechModelFolder(config.paths.models()));
    const bool ready = status.state.kind == SpeechModelFiles::State::Kind::ready;
    DiagnosticCheck model{Kind::speechModel, ready, "Speech model " + modelID + ": " + status.text(), {}};
    // Incomplete files end the group here, so the engine is not asked to load a model that is not
    // ready, and the one line carries the reason in its status text.
    if (!ready) return {model};
    // A running job may be using the engine: it is not made to load a second model beside it.
    if (busy) {
        // The engine line is still added, and it passes, because a skipped check is no sign of a
        // failure.
        return {model, {Kind::speechEngine, true, "Not checked whether the speech model loads: a job is running", {}}};
    }
    if (probes.speechEngine(modelID)) return {model, {Kind::speechEngine, true, "The speech model loads", {}}};
    return {model, {Kind::speechEngine, false, "The speech model cannot be loaded", {}}};
}

}  // namespace ruvel::Diagnostics
