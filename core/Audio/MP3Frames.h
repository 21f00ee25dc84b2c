#pragma once
// Finds the MPEG audio Layer III frames of an MP3 file: skips an ID3v2 tag at
// the start, junk between frames and an information frame (Xing, Info, VBRI)
// in first place. Fails with AudioCutError::unsupported ("no MP3 frames").

#include <cstdint>
#include <span>
#include <vector>

#include "Audio/AudioData.h"

namespace ruvel::MP3Frames {

struct Frame {
    ByteRange range;  // header included
    double seconds = 0;

    bool operator==(const Frame&) const = default;
};

std::vector<Frame> parse(std::span<const std::uint8_t> data);

}  // namespace ruvel::MP3Frames
