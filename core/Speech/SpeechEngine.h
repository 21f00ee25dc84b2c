#pragma once
// The one interface of every speech-to-text engine: an audio file and a
// request in, the raw transcript's bytes out. Engines fail with SpeechError
// (or Cancelled once the stop token is triggered), keep no state between
// calls and may be shared between threads; a pass calls `transcribe` for one
// recording at a time.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "Base/JobProgress.h"
#include "Models/ModelProvider.h"
#include "Scribe/RawTranscript.h"
#include "Scribe/TranscribeRequest.h"

namespace ruvel {

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // The hosted service the audio goes to; none for an engine on this computer.
    virtual std::optional<ModelProvider> hostedProvider() const { return std::nullopt; }

    // `progress` receives steps inside this one recording.
    virtual RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                     const ProgressReporter& progress, std::stop_token stop) const = 0;

    // Proves that what the model needs loads, failing as a transcription
    // would; nothing stays loaded. Engines with nothing to load succeed.
    virtual void prepare(const std::string& modelID, std::stop_token stop) const;
};

}  // namespace ruvel
