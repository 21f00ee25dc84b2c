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

    std::filesystem::path audioPart() const { return dir / "audio.ogg.part"; }
    std::filesystem::path videoPart() const { return dir / "video.mov.part"; }

    bool operator==(const ActiveRecording&) const = default;
};

}  // namespace ruvel
