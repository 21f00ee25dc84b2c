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
#include <vector>

#include "Base/JobProgress.h"
#include "Config/Settings.h"
#include "Models/ModelProvider.h"
#include "Scribe/TranscriptResponse.h"

namespace ruvel {

// What an engine is asked for one recording.
struct TranscribeRequest {
    std::string model;
    std::optional<std::string> language;  // none: the engine detects it
    std::vector<std::string> keyterms;    // in the order of the settings
    bool useSpeakerLibrary = false;

    // The on-device engine gets the local model and no key terms or speaker
    // library; the hosted engines get the settings as they are.
    static TranscribeRequest fromSettings(const TranscriptionSettings& settings);

    bool operator==(const TranscribeRequest&) const = default;
};

// An engine's answer: byte for byte what is stored as ".transcript.json".
struct RawTranscript {
    std::string body;
    std::optional<std::string> requestID;

    // Reads the body with its own request id; fails with ScribeError::parse,
    // which the caller converts into a SpeechError.
    TranscriptResponse parse() const;

    bool operator==(const RawTranscript&) const = default;
};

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
