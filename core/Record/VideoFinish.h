#pragma once
// What the store does with the movie part of a recording: keep it, with its
// length when known, or drop it.

#include <cstdint>
#include <optional>
#include <variant>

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

    bool operator==(const VideoFinish&) const = default;
};

}  // namespace ruvel
