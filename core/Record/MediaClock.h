#pragma once
// Places host-clock times on a movie's timeline, which leaves out the pauses.
// Audio is placed by its sample position, which runs on without gaps; a
// stretch ties a host time to the position of the audio captured at it, so a
// frame captured t ns later lands t ns after that position. Outside a stretch,
// and before its start, host times have no place. Arithmetic on unsigned
// 64-bit values never overflows for positions of any real length.

#include <cstdint>
#include <optional>

namespace ruvel {

struct MediaClock {
    struct Stretch {
        std::uint64_t hostNanos = 0;
        std::uint64_t mediaNanos = 0;
        bool operator==(const Stretch&) const = default;
    };

    int sampleRate;  // positive
    std::optional<Stretch> stretch;

    explicit MediaClock(int rate) : sampleRate(rate) {}

    // A stretch that began at `hostNanos` with the audio at sample `frames`
    // (below 0 counts as 0).
    void beginStretch(std::uint64_t hostNanos, std::int64_t frames);
    void pause() { stretch.reset(); }
    std::optional<std::uint64_t> mediaNanos(std::uint64_t hostNanos) const;

    // `frames` × 10^9 / sampleRate, rounded down.
    std::uint64_t nanos(std::uint64_t frames) const;

    bool operator==(const MediaClock&) const = default;
};

}  // namespace ruvel
