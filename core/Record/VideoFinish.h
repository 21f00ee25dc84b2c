#pragma once
// What the store does with the movie part of a recording: keep it, with its
// length when known, or drop it.

#include <cstdint>
#include <optional>
#include <variant>

#include "Record/MovieWritten.h"

namespace ruvel {

struct VideoFinish {
    struct Keep {
        std::optional<std::uint64_t> durationMs;
        bool operator==(const Keep&) const = default;
    };
    struct Drop {
        bool operator==(const Drop&) const = default;
    };
    std::variant<Keep, Drop> value;

    static VideoFinish keep(std::optional<std::uint64_t> durationMs) { return {Keep{durationMs}}; }
    static VideoFinish drop() { return {Drop{}}; }
    // A movie with a frame and a length is kept at that length, whether its
    // writer finished it or the recovery read it back; any other is dropped.
    static VideoFinish of(const std::optional<MovieWritten>& movie) {
        if (!movie || movie->frames < 1 || movie->durationMs == 0) return drop();
        return keep(movie->durationMs);
    }

    bool operator==(const VideoFinish&) const = default;
};

}  // namespace ruvel
