#pragma once
// A count of recordings in status texts: "1 recording", else the plain
// decimal number and " recordings" ("0 recordings").

#include <cstdint>
#include <string>

namespace ruvel {

inline std::string recordingCount(std::int64_t count) {
    return count == 1 ? std::string("1 recording") : std::to_string(count) + " recordings";
}

}  // namespace ruvel
