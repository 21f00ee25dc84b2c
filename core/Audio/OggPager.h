#pragma once
// Turns Opus packets into the pages of an Ogg Opus stream. A page closes only
// when the next packet does not fit (50 packets, 255 lacing values), so the
// last packet waits for `finish`, which ends the stream. A packet over 65,024
// bytes fails with AudioCutError and changes nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Audio/AudioData.h"

namespace ruvel::OggOpus {

inline constexpr std::size_t maxPacketBytes = 65024;  // 255 * 255 - 1: the most one page can lace
inline constexpr std::size_t maxPacketsPerPage = 50;
inline constexpr int maxLacingValues = 255;

// The OpusTags packet with the vendor "ruvel" and no comments.
AudioData tags();

class Pager {
public:
    Pager(std::span<const std::uint8_t> head, std::uint32_t serial);

    // The OpusHead page (beginning of stream) and the OpusTags page.
    const AudioData& header() const { return header_; }
    std::uint32_t serial() const { return serial_; }
    std::uint32_t sequence() const { return sequence_; }
    std::int64_t granule() const { return granule_; }

    // Holds the packet; returns the page it closed to make room, or nothing.
    AudioData append(std::span<const std::uint8_t> packet, int samples);
    // The end-of-stream page of the held packets, or nothing when none are
    // held. A final granule only ever lowers the running total.
    AudioData finish(std::optional<std::int64_t> lastGranule);

private:
    AudioData flush(std::uint8_t flags);

    AudioData header_;
    std::uint32_t serial_;
    std::uint32_t sequence_ = 2;
    std::int64_t granule_ = 0;
    std::vector<AudioData> held_;
    int heldSegments_ = 0;
};

struct PacketData {
    AudioData bytes;
    int samples = 0;
};

// A whole stream in memory: header pages, full pages, end-of-stream page.
AudioData write(std::span<const std::uint8_t> head, std::uint32_t serial, std::span<const PacketData> packets);

}  // namespace ruvel::OggOpus
