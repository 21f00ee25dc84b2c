/*
 * Hands each recording to the client it owns and rethrows a ScribeError or ModelError from that
 * call as a SpeechError.
 */
#include "Speech/ScribeEngine.h"

#include "Speech/SpeechError.h"

namespace ruvel {

RawTranscript ScribeEngine::transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                       const ProgressReporter&, std::stop_token stop) const {
    return convertingToSpeechErrors([&] { return client_.transcribe(audio, request, stop); });
}

}  // namespace ruvel
