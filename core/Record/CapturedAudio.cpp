/*
 * Mixes one capture cycle down to mono. `mixed` splits the buffers into two groups, has `average`
 * reduce each to one signal, then sums and limits them.
 */
#include "Record/CapturedAudio.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace ruvel {

namespace {

std::vector<float> average(std::span<const CapturedAudio::Buffer> group) {
    std::int64_t channels = 0;
    std::size_t frames = 0;
    // The first pass finds the divisor and the longest frame count. A stereo and a mono buffer
    // give a divisor of 3, so each channel weighs the same.
    for (const auto& buffer : group) {
        if (buffer.channels < 1) continue;
        channels += buffer.channels;
        frames = std::max(frames, buffer.samples.size() / std::size_t(buffer.channels));
    }
    if (channels == 0) return {};
    std::vector<float> out(frames, 0.0f);
    for (const auto& buffer : group) {
        if (buffer.channels < 1) continue;
        const std::size_t width = std::size_t(buffer.channels);
        const std::size_t whole = buffer.samples.size() / width;
        const float* sample = buffer.samples.data();
        for (std::size_t i = 0; i < whole; ++i) {
            for (std::size_t c = 0; c < width; ++c) out[i] += *sample++;
        }
    }
    const float divisor = float(channels);
    for (float& value : out) value /= divisor;
    return out;
}

}  // namespace

std::vector<float> CapturedAudio::mixed(int microphoneBuffers) const {
    // Negative counts become 0 before the cast; cast first, -1 would turn huge and put every
    // buffer in the microphone's group.
    const std::size_t split = std::min(std::size_t(std::max(microphoneBuffers, 0)), buffers.size());
    const std::span<const Buffer> all(buffers);
    std::vector<float> microphone = average(all.first(split));
    std::vector<float> sound = average(all.subspan(split));
    // The longer signal takes the shorter one in place: no third list.
    const bool microphoneLonger = microphone.size() >= sound.size();
    std::vector<float>& out = microphoneLonger ? microphone : sound;
    const std::vector<float>& other = microphoneLonger ? sound : microphone;
    for (std::size_t i = 0; i < other.size(); ++i) out[i] += other[i];
    // `std::clamp` hands a NaN back unchanged, hence the separate test.
    for (float& value : out) value = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
    // `out` is a reference, so without the move the list would be copied.
    return std::move(out);
}

}  // namespace ruvel
