#include "Record/MediaClock.h"

namespace ruvel {

void MediaClock::beginStretch(std::uint64_t hostNanos, std::int64_t frames) {
    stretch = Stretch{hostNanos, nanos(frames < 0 ? 0 : static_cast<std::uint64_t>(frames))};
}

std::optional<std::uint64_t> MediaClock::mediaNanos(std::uint64_t hostNanos) const {
    if (!stretch || hostNanos < stretch->hostNanos) return std::nullopt;
    return stretch->mediaNanos + (hostNanos - stretch->hostNanos);
}

std::uint64_t MediaClock::nanos(std::uint64_t frames) const {
    constexpr std::uint64_t second = 1'000'000'000;
    const auto rate = static_cast<std::uint64_t>(sampleRate);
    // Whole seconds and the remainder apart: the remainder is below the rate,
    // so its product with 10^9 fits for any rate an int can hold.
    return frames / rate * second + frames % rate * second / rate;
}

}  // namespace ruvel
