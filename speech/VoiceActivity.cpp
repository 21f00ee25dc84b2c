/*
 * Feeds samples to sherpa-onnx's detector one second at a time and passes on the speech it finds
 * as positions in the caller's samples, not as copies. cut does the work and chunks merely
 * collects its output. Both are const yet change the one detector behind detector_, so two cuts
 * must not run on the same object at once.
 */
#include "speech/VoiceActivity.h"

#include <algorithm>

#include "Speech/SpeechError.h"
#include "sherpa-onnx/c-api/c-api.h"
#include "speech/AudioDecoder.h"

namespace ruvel::speech {

namespace {

struct SegmentCloser {
    void operator()(const SherpaOnnxSpeechSegment* segment) const { SherpaOnnxDestroySpeechSegment(segment); }
};

}  // namespace

void VoiceActivity::Closer::operator()(const SherpaOnnxVoiceActivityDetector* detector) const {
    SherpaOnnxDestroyVoiceActivityDetector(detector);
}

// Silero's own settings; a stretch never passes 20 s, inside whisper.cpp's 30 s window.
VoiceActivity::VoiceActivity(const std::string& model) {
    SherpaOnnxVadModelConfig config{};
    config.silero_vad.model = model.c_str();
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.5f;
    config.silero_vad.min_speech_duration = 0.25f;
    config.silero_vad.window_size = 512;
    config.silero_vad.max_speech_duration = 20;
    config.sample_rate = sampleRate;
    config.num_threads = 1;
    config.provider = "cpu";
    detector_.reset(SherpaOnnxCreateVoiceActivityDetector(&config, 60));
    if (!detector_) throw SpeechError::cannotLoad();
}

VoiceActivity::~VoiceActivity() = default;

bool VoiceActivity::cut(const std::vector<float>& samples, const std::function<bool()>& shouldStop,
                        const std::function<void(SpeechChunk)>& take) const {
    // Clears what an earlier cut left behind, such as one that was stopped midway; positions then
    // count from this recording's first sample.
    SherpaOnnxVoiceActivityDetectorReset(detector_.get());
    auto takeFound = [&] {
        while (!SherpaOnnxVoiceActivityDetectorEmpty(detector_.get())) {
            std::unique_ptr<const SherpaOnnxSpeechSegment, SegmentCloser> segment(
                SherpaOnnxVoiceActivityDetectorFront(detector_.get()));
            // Front leaves the segment queued, so the loop ends only because Pop removes it; the
            // segment already fetched stays valid until its closer runs.
            SherpaOnnxVoiceActivityDetectorPop(detector_.get());
            // Start is clamped first so that the subtraction below cannot wrap. With 40,000
            // samples, a segment at 39,000 of length 1,600 becomes 1,000 long.
            const auto start = std::min(static_cast<std::size_t>(std::max(segment->start, 0)), samples.size());
            const auto count = std::min(static_cast<std::size_t>(std::max(segment->n, 0)), samples.size() - start);
            if (count > 0) take({start, count});
        }
    };
    // 40,000 samples go in as 16,000, 16,000 and 8,000, with shouldStop asked before each.
    constexpr std::size_t block = sampleRate;
    for (std::size_t offset = 0; offset < samples.size(); offset += block) {
        if (shouldStop()) return false;
        const auto count = std::min(block, samples.size() - offset);
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(detector_.get(), samples.data() + offset,
                                                      static_cast<std::int32_t>(count));
        takeFound();
    }
    // Speech that runs to the end has no silence after it to close it; without the flush that last
    // stretch would be lost.
    SherpaOnnxVoiceActivityDetectorFlush(detector_.get());
    takeFound();
    return true;
}

std::optional<std::vector<SpeechChunk>> VoiceActivity::chunks(const std::vector<float>& samples,
                                                              const std::function<bool()>& shouldStop) const {
    std::vector<SpeechChunk> chunks;
    // Stopping discards the chunks found so far, so none means stopped and an empty vector means
    // no speech.
    if (!cut(samples, shouldStop, [&chunks](SpeechChunk chunk) { chunks.push_back(chunk); })) return std::nullopt;
    return chunks;
}

}  // namespace ruvel::speech
