/*
 * Words the dialog shown before recordings are transcribed again and finds what rules it out at
 * present. The texts take their counts and minutes from the shared helpers, so wording and
 * rounding match the other places that use them. `unavailableReason` tests its conditions in a
 * fixed order and returns the first that holds.
 */
#include "Status/RetranscribeConfirmation.h"

#include "Models/ModelProvider.h"
#include "Status/Figure.h"
#include "Status/RecordingCount.h"
#include "Status/RetranscribeEstimate.h"

namespace ruvel::RetranscribeConfirmation {

std::string title(std::int64_t count) { return "Transcribe " + recordingCount(count) + " again?"; }

// Adds the full stop after `summary` itself, so one passed in with its own would show two.
std::string message(std::string_view summary) {
    return std::string(summary) +
           ". The current transcripts are overwritten; the estimate is not a guarantee. Corrections and speaker names "
           "you entered for these transcripts are lost. " +
           std::string(leftoverNote);
}

std::string localCost(double hours) {
    const std::int64_t minutes = RetranscribeEstimate::localMinutes(hours);
    // `localMinutes` gives at least 1, so the singular stands for exactly 1: 0.1 hours gives 0.4,
    // rounded up to 1 minute, and 0.5 hours gives 2 minutes.
    return figure("about " + (minutes >= 2 ? std::to_string(minutes) + " minutes" : std::string("1 minute"))) +
           " on this computer";
}

std::optional<std::string> unavailableReason(const TranscriptionSettings& settings, bool keyStored,
                                             const std::optional<SpeechModelFiles::State>& speechModel, bool busy) {
    const bool onDevice = settings.engine == ModelProvider::local;
    if (!settings.enabled) return "Transcription is off in Settings";
    if (!onDevice && !keyStored) return "No " + std::string(displayName(settings.engine)) + " API key is stored";
    if (settings.engine == ModelProvider::elevenlabs && !settings.useSpeakerLibrary) {
        return "\u201CRecognise speakers from the ElevenLabs speaker library\u201D is off in Settings";
    }
    // An unknown model state counts as not downloaded, and so does any state but ready.
    if (onDevice && (!speechModel || speechModel->kind != SpeechModelFiles::State::Kind::ready)) {
        return "The speech model is not downloaded";
    }
    // Tested last, so a setting the user has to change is named even while a job runs.
    if (busy) return "Another job is running";
    return std::nullopt;
}

}  // namespace ruvel::RetranscribeConfirmation
