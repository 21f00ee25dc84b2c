#pragma once
// Silero voice activity through sherpa-onnx: cuts 16 kHz samples into the
// stretches of speech the recogniser decodes one at a time. Creation fails
// with SpeechError::cannotLoad; cutting answers none once asked to stop.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SherpaOnnxVoiceActivityDetector;

namespace ruvel::speech {

struct SpeechChunk {
    std::size_t start = 0;  // in samples
    std::size_t count = 0;

    bool operator==(const SpeechChunk&) const = default;
};

class VoiceActivity {
public:
    // `model` must have been checked (speech/ModelFiles.h).
    explicit VoiceActivity(const std::string& model);
    ~VoiceActivity();
    VoiceActivity(const VoiceActivity&) = delete;
    VoiceActivity& operator=(const VoiceActivity&) = delete;

    // Hands each chunk to `take` as soon as it is cut, in order, within the
    // samples; `shouldStop` is asked once per second of audio. False when
    // asked to stop.
    bool cut(const std::vector<float>& samples, const std::function<bool()>& shouldStop,
             const std::function<void(SpeechChunk)>& take) const;
    // All the chunks at once; none when asked to stop.
    std::optional<std::vector<SpeechChunk>> chunks(const std::vector<float>& samples,
                                                   const std::function<bool()>& shouldStop) const;

private:
    struct Closer {
        void operator()(const SherpaOnnxVoiceActivityDetector* detector) const;
    };
    std::unique_ptr<const SherpaOnnxVoiceActivityDetector, Closer> detector_;
};

}  // namespace ruvel::speech
