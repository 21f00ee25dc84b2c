#pragma once
// Bytes of an audio file or packet, and half-open ranges into them and into
// time. Plain values shared by the Ogg Opus and MP3 code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruvel {

using AudioData = std::vector<std::uint8_t>;

// Adds the bytes at the end of `out`.
inline void appendBytes(AudioData& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// [lower, upper) in bytes.
struct ByteRange {
    std::size_t lower = 0;
    std::size_t upper = 0;

    std::size_t size() const { return upper - lower; }
    bool operator==(const ByteRange&) const = default;
};

// [lower, upper) in seconds.
struct TimeRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const TimeRange&) const = default;
};

}  // namespace ruvel
