#include "Record/AudioPipeline.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Record/MovieWriter.h"

namespace ruvel {

AudioPipeline::AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder, std::shared_ptr<MovieWriter> movie)
    : encoder_(std::move(encoder)), movie_(std::move(movie)) {}

void AudioPipeline::beginStretch() {
    std::lock_guard lock(mutex_);
    stretchBegins_ = true;
}

void AudioPipeline::add(const CapturedAudio& chunk, double sampleRate, int microphoneBuffers) {
    const std::vector<float> mono = chunk.mixed(microphoneBuffers);
    const float level = AudioLevel::meter(mono);
    {
        std::lock_guard lock(mutex_);
        level_.add(level);
    }
    const std::int64_t position = encoder_->length();
    std::vector<float> encoded = encoder_->append(mono, sampleRate);
    // Only an encoded cycle begins the stretch: after a failure the next one still does.
    std::optional<std::uint64_t> begins;
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(stretchBegins_, false)) begins = chunk.hostTime;
    }
    if (movie_) movie_->appendAudio(std::move(encoded), position, begins);
}

void AudioPipeline::pause() {
    {
        std::lock_guard lock(mutex_);
        level_.clear();
    }
    if (movie_) movie_->pause();
}

float AudioPipeline::takeLevel() {
    std::lock_guard lock(mutex_);
    return level_.read();
}

void AudioPipeline::finish() {
    const std::int64_t position = encoder_->length();
    std::vector<float> tail = encoder_->finish();
    if (!movie_) return;
    movie_->appendAudio(std::move(tail), position, std::nullopt);
    // The movie ends with the audio: frames the screen still sends until it stops are left out.
    movie_->pause();
}

}  // namespace ruvel
