#pragma once
// Texts of the recorder that other parts show too.

#include <string_view>

namespace ruvel::RecordingText {

inline constexpr std::string_view notEnoughSpaceForVideo =
    "A video needs at least 5 GB of free disk space; nothing was recorded";

}  // namespace ruvel::RecordingText
