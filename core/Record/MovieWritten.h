#pragma once
// What a finished movie came to: its length and the video frames in it.

#include <cstdint>

namespace ruvel {

struct MovieWritten {
    std::uint64_t durationMs = 0;
    std::int64_t frames = 0;

    bool operator==(const MovieWritten&) const = default;
};

}  // namespace ruvel
