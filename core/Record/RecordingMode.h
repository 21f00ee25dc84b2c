#pragma once
// What a meeting recording captures: the sound alone, or with the video of a
// display or of one window. The raw values appear in log lines.

#include <array>
#include <string_view>
#include <utility>

#include "Base/EnumTable.h"

namespace ruvel {

enum class RecordingMode { audioOnly, screen, window };

inline constexpr EnumTable recordingModeTable{std::array{
    std::pair{RecordingMode::audioOnly, std::string_view("audio")},
    std::pair{RecordingMode::screen, std::string_view("screen")},
    std::pair{RecordingMode::window, std::string_view("window")},
}};

constexpr bool hasVideo(RecordingMode mode) { return mode != RecordingMode::audioOnly; }

}  // namespace ruvel
