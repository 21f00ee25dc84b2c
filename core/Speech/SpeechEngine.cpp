#include "Speech/SpeechEngine.h"

namespace ruvel {

TranscribeRequest TranscribeRequest::fromSettings(const TranscriptionSettings& settings) {
    if (settings.engine == ModelProvider::local) return {settings.localModel, settings.language, {}, false};
    return {settings.model, settings.language, settings.keyterms, settings.useSpeakerLibrary};
}

TranscriptResponse RawTranscript::parse() const { return parseTranscript(body, requestID); }

void SpeechEngine::prepare(const std::string&, std::stop_token) const {}

}  // namespace ruvel
