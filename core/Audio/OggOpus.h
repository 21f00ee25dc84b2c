#pragma once
// Ogg pages and the parts of Ogg Opus the program needs: building single
// pages and the OpusHead header, packet durations from the TOC byte, and a
// one-pass parser that indexes a whole file's packets as byte ranges without
// copying them. Only `parse` fails, with AudioCutError::unsupported.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Audio/AudioData.h"
#include "Audio/OggPieces.h"

namespace ruvel::OggOpus {

inline constexpr std::array<std::uint8_t, 8> headMagic{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
inline constexpr std::array<std::uint8_t, 4> capture{'O', 'g', 'g', 'S'};

inline constexpr std::uint8_t continuedPacket = 0x01;
inline constexpr std::uint8_t beginningOfStream = 0x02;
inline constexpr std::uint8_t endOfStream = 0x04;

// One audio packet found by the parser: the byte ranges that, joined in
// order, give the packet (one per page it touches, never empty), and its
// duration in samples at 48 kHz (always above 0).
struct Packet {
    Pieces pieces;
    int samples = 0;

    bool operator==(const Packet&) const = default;
};

struct Stream {
    std::uint32_t serial = 0;
    AudioData head;               // the OpusHead packet
    std::vector<Packet> packets;  // audio packets only, in file order
};

// Indexes a whole Ogg Opus file. Damage after the stream has started ends the
// parse quietly; before that it fails with "not an Ogg file" or "no Opus stream".
Stream parse(std::span<const std::uint8_t> data);

// One complete page holding whole packets; they must need at most 255
// lacing values together.
AudioData page(std::uint32_t serial, std::uint8_t flags, std::int64_t granule, std::uint32_t sequence,
               std::span<const AudioData> packets);

// The 19-byte identification header of a mono 48 kHz stream.
AudioData head(int preSkip);

// The Ogg CRC-32 (polynomial 0x04C11DB7, no reflection, initial value and
// final XOR 0).
std::uint32_t checksum(std::span<const std::uint8_t> data);

std::array<std::uint8_t, 4> le32(std::uint32_t value);
std::array<std::uint8_t, 8> le64(std::uint64_t value);

// The duration in samples at 48 kHz of a packet starting with `toc`; a
// code-3 packet needs its frame count (absent counts as none).
int samples(std::uint8_t toc, std::optional<std::uint8_t> frameCount);

}  // namespace ruvel::OggOpus
