#include "Record/AudioPipeline.h"

#include <algorithm>
#include <utility>

#include "Record/AudioLevel.h"

namespace ruvel {

AudioPipeline::AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder) : encoder_(std::move(encoder)) {}

void AudioPipeline::beginStretch() {
    std::lock_guard lock(mutex_);
    stretchBegins_ = true;
}

void AudioPipeline::add(const CapturedAudio& chunk, double sampleRate, int microphoneBuffers) {
    const std::vector<float> mono = chunk.mixed(microphoneBuffers);
    const float level = AudioLevel::meter(mono);
    {
        std::lock_guard lock(mutex_);
        level_ = std::max(level_, level);
    }
    encoder_->append(mono, sampleRate);
    // Only an encoded cycle begins the stretch: after a failure the next one still does.
    std::lock_guard lock(mutex_);
    stretchBegins_ = false;
}

float AudioPipeline::takeLevel() {
    std::lock_guard lock(mutex_);
    return std::exchange(level_, 0.0f);
}

void AudioPipeline::finish() { encoder_->finish(); }

}  // namespace ruvel
