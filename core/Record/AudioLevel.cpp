#include "Record/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace ruvel::AudioLevel {

float meter(std::span<const float> samples) {
    if (samples.empty()) return 0;
    float sum = 0;
    for (const float sample : samples) sum += sample * sample;
    const float meanSquare = sum / float(samples.size());
    // Also false for a mean that is not a number.
    if (!(meanSquare > 0)) return 0;
    const float decibels = 10 * std::log10(meanSquare);
    return std::clamp((decibels - floorDecibels) / -floorDecibels, 0.0f, 1.0f);
}

}  // namespace ruvel::AudioLevel
