#pragma once
// Hand-made MPEG audio frames: a header and a body of zeros.

#include <cstdint>
#include <string_view>

#include "Audio/AudioData.h"

namespace ruvel::test {

inline constexpr std::uint8_t mpeg1Layer3 = 0xFB;  // sync, MPEG-1, Layer III, no CRC
inline constexpr std::uint8_t mpeg2Layer3 = 0xF3;
inline constexpr std::uint8_t mpeg25Layer3 = 0xE3;
inline constexpr std::uint8_t kbit128At44100 = 0x90;  // MPEG-1 table
inline constexpr std::uint8_t padded = 0x02;

inline AudioData mp3Frame(std::size_t length, std::uint8_t b1 = mpeg1Layer3, std::uint8_t b2 = kbit128At44100) {
    AudioData frame(length, 0);
    frame[0] = 0xFF;
    frame[1] = b1;
    frame[2] = b2;
    frame[3] = 0xC4;  // mono, the rest as encoders write it
    return frame;
}

inline void put(AudioData& data, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) data[at + i] = std::uint8_t(text[i]);
}

}  // namespace ruvel::test
