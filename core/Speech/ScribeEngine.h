#pragma once
// The ElevenLabs speech engine: the audio goes to the ElevenLabs client's
// upload and its answer comes back unchanged. Every ScribeError becomes the
// SpeechError of the same failure; Cancelled passes through. Reports no
// progress and has nothing to prepare.

#include "Scribe/ScribeClient.h"
#include "Speech/SpeechEngine.h"

namespace ruvel {

class ScribeEngine : public SpeechEngine {
public:
    explicit ScribeEngine(ScribeClient client) : client_(std::move(client)) {}

    std::optional<ModelProvider> hostedProvider() const override { return ModelProvider::elevenlabs; }
    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                             const ProgressReporter& progress, std::stop_token stop) const override;

private:
    ScribeClient client_;
};

}  // namespace ruvel
