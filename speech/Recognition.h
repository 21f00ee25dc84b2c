#pragma once
// The two seams inside the on-device engine: a recogniser that turns samples
// into timed words and a diariser that turns them into speaker turns. Each is
// created from the model files on disk (failing with SpeechError::cannotLoad)
// and answers none when its library fails, leaving the engine to tell a
// failure from a cancellation.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Speech/LocalTranscript.h"
#include "Speech/SpeechModelFolder.h"
#include "Speech/SpeechModelLayout.h"
#include "speech/AudioDecoder.h"

namespace ruvel::speech {

// What the engine asks of the recogniser, in its own terms; the recogniser
// maps them onto its library.
struct DecodingOptions {
    std::optional<std::string> language;  // the recogniser's code; none detects
    float temperature = 0;
    float temperatureIncrement = 0.2f;
    int fallbackCount = 5;
    int sampleLength = 224;  // tokens per window
    int topK = 5;
    bool wordTimestamps = true;
    bool suppressBlank = false;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;

    bool operator==(const DecodingOptions&) const = default;
};

// The options for a language setting: the recogniser's code for it, or none.
DecodingOptions decodingOptions(const std::optional<std::string>& language);

// The threads of each library's own pool (whisper.cpp's decoding, the
// diariser's models): one per processor the process may run on, at most 4,
// whisper.cpp's own ceiling. More than the processors wait on each other at
// every step of the model.
int engineThreads();

// One stretch of audio the recogniser decoded; words are in seconds from the
// start of the recording.
struct RecognitionResult {
    std::optional<std::string> language;
    std::vector<std::vector<RecognizedWord>> segments;
};

class Recogniser {
public:
    virtual ~Recogniser() = default;
    // `shouldStop` is asked as decoding goes on, possibly from two threads at
    // once; answering true makes the call end early with none, as any
    // failure does.
    virtual std::optional<std::vector<RecognitionResult>> transcribe(const std::vector<float>& samples,
                                                                     const DecodingOptions& options,
                                                                     const std::function<bool()>& shouldStop) = 0;
};

struct DiarisedSegment {
    double start = 0;
    double end = 0;
    std::vector<std::int64_t> speakers;  // may be empty, or hold several
};

class Diariser {
public:
    virtual ~Diariser() = default;
    virtual std::optional<std::vector<DiarisedSegment>> diarise(const std::vector<float>& samples) = 0;
};

using RecogniserFactory =
    std::function<std::unique_ptr<Recogniser>(const SpeechModelFolder&, const SpeechModelLayout&)>;
using DiariserFactory = std::function<std::unique_ptr<Diariser>(const SpeechModelFolder&, const SpeechModelLayout&)>;

// whisper.cpp over chunks cut by sherpa-onnx's Silero voice activity, the
// model shipped with the program (ShippedVoiceActivity in speech/ModelFiles.h).
std::unique_ptr<Recogniser> makeWhisperRecogniser(const SpeechModelFolder& folder, const SpeechModelLayout& layout);
// The same, with the shipped voice activity model looked for in `places` only.
RecogniserFactory whisperRecogniserLookingIn(std::vector<std::filesystem::path> places);
// sherpa-onnx's offline speaker diarisation.
std::unique_ptr<Diariser> makeSherpaDiariser(const SpeechModelFolder& folder, const SpeechModelLayout& layout);

}  // namespace ruvel::speech
