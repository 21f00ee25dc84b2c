#pragma once
// The boxes of a fragmented QuickTime movie as the recorder's writer lays
// them out, built by hand: for the length reader's cases and for the fake
// movie sink's file.

#include <cstdint>
#include <string>
#include <vector>

namespace ruvel::test {

inline std::string u32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16 & 0xff), char(value >> 8 & 0xff), char(value & 0xff)};
}
inline std::string box(const std::string& type, const std::string& body) {
    return u32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}
// A full box's version 0 and flags.
inline std::string full(std::uint32_t flags) { return u32(flags); }

// A track of the movie header: its identifier, time scale and handler.
inline std::string trak(std::uint32_t id, std::uint32_t timescale, const std::string& handler) {
    const std::string tkhd = box("tkhd", full(0) + u32(0) + u32(0) + u32(id) + std::string(68, '\0'));
    const std::string mdhd = box("mdhd", full(0) + u32(0) + u32(0) + u32(timescale) + u32(0) + u32(0));
    const std::string hdlr = box("hdlr", full(0) + u32(0) + handler + std::string(12, '\0') + "name");
    return box("trak", tkhd + box("mdia", mdhd + hdlr));
}

// The movie header of a video track (1, at 90 kHz) and a sound track (2, at
// 48 kHz, 1,024 ticks a packet by default).
inline std::string moov(bool withVideo = true) {
    std::string tracks = trak(2, 48'000, "soun");
    if (withVideo) tracks = trak(1, 90'000, "vide") + tracks;
    const std::string mvex = box("trex", full(0) + u32(1) + u32(1) + u32(0) + u32(0) + u32(0)) +
                             box("trex", full(0) + u32(2) + u32(1) + u32(1024) + u32(0) + u32(0));
    return box("ftyp", "qt  " + u32(0)) + box("moov", box("mvhd", std::string(100, '\0')) + tracks + box("mvex", mvex));
}

// A track's run in a fragment: from `base` ticks, samples of the given durations.
inline std::string trackFragment(std::uint32_t id, std::uint32_t base, const std::vector<std::uint32_t>& durations) {
    std::string trun = full(0x100) + u32(static_cast<std::uint32_t>(durations.size()));
    for (const std::uint32_t duration : durations) trun += u32(duration);
    return box("traf", box("tfhd", full(0) + u32(id)) + box("tfdt", full(0) + u32(base)) + box("trun", trun));
}

// A whole fragment of the given track runs, then its media.
inline std::string fragmentOf(const std::string& runs) {
    return box("moof", box("mfhd", full(0) + u32(1)) + runs) + box("mdat", std::string(64, 'm'));
}

}  // namespace ruvel::test
