#include "Record/AudioPipeline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Record/MovieWriter.h"

namespace ruvel {

namespace {

// The shortest stretch of sound a meter value is taken over. A capture may
// hand over a cycle of a few samples, whose mean square at a wave's crest is
// twice the wave's: 3 dB above what is heard.
constexpr double meterSeconds = 0.01;

}  // namespace

AudioPipeline::AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder, std::shared_ptr<MovieWriter> movie)
    : encoder_(std::move(encoder)), movie_(std::move(movie)) {}

void AudioPipeline::beginStretch() {
    recent_.clear();
    std::lock_guard lock(mutex_);
    stretchBegins_ = true;
}

void AudioPipeline::add(const CapturedAudio& chunk, double sampleRate, int microphoneBuffers) {
    const std::vector<float> mono = chunk.mixed(microphoneBuffers);
    // A cycle too short to stand for the sound is metered with the stretch's samples before it.
    const auto window = std::size_t(sampleRate * meterSeconds);
    recent_.insert(recent_.end(), mono.end() - std::ptrdiff_t(std::min(window, mono.size())), mono.end());
    if (recent_.size() > window) recent_.erase(recent_.begin(), recent_.end() - std::ptrdiff_t(window));
    const float level = AudioLevel::meter(mono.size() >= window ? std::span<const float>(mono) : recent_);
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
