#pragma once
// The host clock that audio cycles and screen frames are stamped on, and that
// the movie's stretches begin at: CLOCK_MONOTONIC, in nanoseconds.

#include <cstdint>

namespace ruvel {

inline constexpr std::int64_t hostNanosPerSecond = 1'000'000'000;

std::int64_t hostNanos();

}  // namespace ruvel
