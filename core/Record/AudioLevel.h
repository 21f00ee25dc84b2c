#pragma once
// The level meter of a recording: the loudness of mixed samples as a value
// from 0 (at or below -60 dBFS, silence, or not a number) to 1 (0 dBFS).

#include <span>

namespace ruvel::AudioLevel {

inline constexpr float floorDecibels = -60;

// The RMS level in dBFS mapped linearly from floorDecibels...0 onto 0...1.
float meter(std::span<const float> samples);

}  // namespace ruvel::AudioLevel
