/*
 * Turns the transcription settings into one engine request, with the provider deciding which model
 * and extras go in.
 */
#include "Scribe/TranscribeRequest.h"

namespace ruvel {

TranscribeRequest TranscribeRequest::fromSettings(const TranscriptionSettings& settings) {
    if (settings.engine == ModelProvider::local) return {settings.localModel, settings.language, {}, false};
    return {settings.model, settings.language, settings.keyterms, settings.useSpeakerLibrary};
}

}  // namespace ruvel
