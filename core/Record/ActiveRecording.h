#pragma once
// A meeting recording in progress: its identifier, folder and start, and the
// part files the recorder writes until the store settles them.

#include <filesystem>
#include <string>

#include "Time/Timestamp.h"

namespace ruvel {

struct ActiveRecording {
    std::string id;
    std::filesystem::path dir;
    Timestamp startAt;

    // The files the recorder writes, under the final names with ".part".
    std::filesystem::path audioPart() const;
    std::filesystem::path videoPart() const;

    bool operator==(const ActiveRecording&) const = default;
};

}  // namespace ruvel
