/*
 * Converts samples to a meter value and holds that value across readings that find no new chunk.
 */
#include "Record/AudioLevel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ruvel::AudioLevel {

float meter(std::span<const float> samples) {
    if (samples.empty()) return 0;
    float sum = 0;
    for (const float sample : samples) sum += sample * sample;
    const float meanSquare = sum / float(samples.size());
    // Also false for a mean that is not a number.
    if (!(meanSquare > 0)) return 0;
    const float decibels = 10 * std::log10(meanSquare);
    // A mean square of 0.001 is -30 dB, giving (-30 + 60) / 60 = 0.5.
    return std::clamp((decibels - floorDecibels) / -floorDecibels, 0.0f, 1.0f);
}

void Hold::add(float level) { loudest_ = std::max(loudest_.value_or(0.0f), level); }

float Hold::read() {
    if (const std::optional<float> loudest = std::exchange(loudest_, std::nullopt)) {
        shown_ = *loudest;
        held_ = 0;
    } else if (held_ < readings) {
        // Readings 1 to 25 without a chunk repeat the last level; the 26th shows 0.
        ++held_;
    } else {
        shown_ = 0;
    }
    return shown_;
}

}  // namespace ruvel::AudioLevel
