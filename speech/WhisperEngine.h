#pragma once
// The speech engine that runs on this computer and uploads nothing: whisper.cpp
// recognises timed words, sherpa-onnx finds voice activity and speaker turns,
// and the transcript is assembled as every other engine's is. Models are
// loaded afresh on every call and released before it returns. Fails with
// SpeechError (unavailable, cannotLoad, or a classified failure) or Cancelled.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Speech/SpeechEngine.h"
#include "Speech/SpeechModelFolder.h"
#include "speech/Recognition.h"

namespace ruvel {

class WhisperEngine final : public SpeechEngine {
public:
    explicit WhisperEngine(SpeechModelFolder folder);
    // Another recogniser and diariser, for what the real libraries never produce.
    WhisperEngine(SpeechModelFolder folder, speech::RecogniserFactory recogniser, speech::DiariserFactory diariser);

    const SpeechModelFolder& folder() const { return folder_; }

    // The progress reporter is never called.
    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                             const ProgressReporter& progress, std::stop_token stop) const override;
    // Loads the recogniser and then the diariser once, releasing both.
    void prepare(const std::string& modelID, std::stop_token stop) const override;

private:
    // The layout of a model whose files are all on disk; else unavailable.
    SpeechModelLayout readyLayout(const std::string& modelID) const;
    std::pair<std::vector<RecognizedWord>, std::optional<std::string>> recognise(
        const std::vector<float>& samples, const SpeechModelLayout& layout, const std::optional<std::string>& language,
        std::stop_token stop) const;
    std::vector<SpeakerSegment> diarise(const std::vector<float>& samples, const SpeechModelLayout& layout,
                                        std::stop_token stop) const;

    SpeechModelFolder folder_;
    speech::RecogniserFactory makeRecogniser_;
    speech::DiariserFactory makeDiariser_;
};

// The engine over the real libraries. The program loads this function from
// the module `moduleFile` at the first use of the engine, so that its
// start-up maps neither ONNX Runtime nor FFmpeg: the module's symbol
// `moduleEntry` holds a pointer to it.
std::shared_ptr<const SpeechEngine> makeWhisperEngine(SpeechModelFolder folder);

namespace WhisperEngineModule {
inline constexpr const char* moduleFile = "libruvel_speech.so";
inline constexpr const char* moduleEntry = "ruvel_speech_make_engine";
using MakeEngine = decltype(makeWhisperEngine);
}  // namespace WhisperEngineModule

}  // namespace ruvel
