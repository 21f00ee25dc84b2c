#pragma once
// A run's result class, which is also its exit code.

#include <cstdint>
#include <optional>
#include <string_view>

#include "Base/EnumTable.h"

namespace ruvel {

enum class Outcome {
    success = 0,
    failure = 1,
    notAuthenticated = 2,
    unavailable = 3,
    partialSync = 4,
    locked = 5,
    transcriptionIncomplete = 6,
};

inline constexpr EnumTable outcomeTable{std::array{
    std::pair{Outcome::success, 0},
    std::pair{Outcome::failure, 1},
    std::pair{Outcome::notAuthenticated, 2},
    std::pair{Outcome::unavailable, 3},
    std::pair{Outcome::partialSync, 4},
    std::pair{Outcome::locked, 5},
    std::pair{Outcome::transcriptionIncomplete, 6},
}};

inline constexpr int exitCode(Outcome outcome) { return outcomeTable.toRaw(outcome); }

// The outcome whose exit code is `code`; none for any other number.
inline constexpr std::optional<Outcome> outcomeOfExitCode(std::int64_t code) {
    if (code < 0 || code > 6) return std::nullopt;
    return outcomeTable.fromRaw(static_cast<int>(code));
}

// Whether transcription may follow a download phase that ended so.
inline constexpr bool allowsTranscription(Outcome outcome) {
    return outcome != Outcome::notAuthenticated && outcome != Outcome::unavailable;
}

// A successful sync whose transcription did not finish; any other class stays.
inline constexpr Outcome addingTranscription(Outcome outcome, bool incomplete) {
    return outcome == Outcome::success && incomplete ? Outcome::transcriptionIncomplete : outcome;
}

}  // namespace ruvel
