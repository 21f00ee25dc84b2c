/*
 * Builds single Ogg pages and the OpusHead packet, and reads a packet's duration from its first
 * bytes. page() sizes the whole page first, fills in header, lacing table and packet bytes, and
 * checksums the result last. Nothing here keeps state between calls; numbers go out low byte first
 * through le32 and le64.
 */
#include <algorithm>
#include <cstring>

#include "Audio/OggOpus.h"

namespace ruvel::OggOpus {

namespace {

constexpr std::uint32_t polynomial = 0x04C11DB7;

// Entry i is what remains after the byte i, placed in the top eight bits, is shifted out bit by
// bit; entry 1 is therefore the polynomial itself. This matches checksum(), which takes the
// highest byte first.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ polynomial : value << 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crcTable = makeCrcTable();

}  // namespace

std::uint32_t checksum(std::span<const std::uint8_t> data) {
    std::uint32_t c = 0;
    for (std::uint8_t b : data) c = (c << 8) ^ crcTable[(c >> 24) ^ b];
    return c;
}

std::array<std::uint8_t, 4> le32(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

std::array<std::uint8_t, 8> le64(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
    return bytes;
}

// The packets must need at most 255 lacing values together, since their count is stored in one
// byte; Pager keeps to that.
AudioData page(std::uint32_t serial, std::uint8_t flags, std::int64_t granule, std::uint32_t sequence,
               std::span<const AudioData> packets) {
    std::size_t lacingCount = 0;
    std::size_t bodySize = 0;
    for (const auto& packet : packets) {
        // A packet ends at the first lacing value below 255, so 600 bytes lace as 255, 255, 90 and
        // 510 bytes as 255, 255, 0. An empty packet still takes one value, 0.
        lacingCount += packet.size() / 255 + 1;
        bodySize += packet.size();
    }
    AudioData out(27 + lacingCount + bodySize, 0);
    std::uint8_t* p = out.data();
    std::memcpy(p, capture.data(), capture.size());
    p[5] = flags;
    std::memcpy(p + 6, le64(std::uint64_t(granule)).data(), 8);
    std::memcpy(p + 14, le32(serial).data(), 4);
    std::memcpy(p + 18, le32(sequence).data(), 4);
    p[26] = std::uint8_t(lacingCount);
    std::uint8_t* lacing = p + 27;
    std::uint8_t* body = lacing + lacingCount;
    for (const auto& packet : packets) {
        lacing = std::fill_n(lacing, packet.size() / 255, std::uint8_t(255));
        *lacing++ = std::uint8_t(packet.size() % 255);
        if (!packet.empty()) body = std::copy(packet.begin(), packet.end(), body);
    }
    // The checksum covers the page with its own four bytes still zero, as the buffer was created,
    // so it must be written after everything else.
    std::memcpy(p + 22, le32(checksum(out)).data(), 4);
    return out;
}

AudioData head(int preSkip) {
    AudioData out(headMagic.begin(), headMagic.end());
    out.push_back(1);  // version
    out.push_back(1);  // channels
    out.push_back(std::uint8_t(preSkip));
    out.push_back(std::uint8_t(preSkip >> 8));
    appendBytes(out, le32(48000));
    out.push_back(0);  // output gain
    out.push_back(0);
    out.push_back(0);  // channel mapping family
    return out;
}

// Duration in samples at 48 kHz. The top five bits of the first byte pick the frame size, the low
// two how many frames there are: 0xFC is configuration 31 with one frame, so 960.
int samples(std::uint8_t toc, std::optional<std::uint8_t> frameCount) {
    const int configuration = toc >> 3;
    int frameSize;
    if (toc < 0x60) {
        static constexpr int silk[] = {480, 960, 1920, 2880};
        frameSize = silk[configuration & 3];
    } else if (toc < 0x80) {
        static constexpr int hybrid[] = {480, 960};
        frameSize = hybrid[configuration & 1];
    } else {
        static constexpr int celt[] = {120, 240, 480, 960};
        frameSize = celt[configuration & 3];
    }
    int frames;
    switch (toc & 3) {
    case 0: frames = 1; break;
    case 1:
    case 2: frames = 2; break;
    // Code 3 keeps its frame count in the packet's second byte; without one the result is 0, and
    // parse() leaves such a packet out.
    default: frames = frameCount.value_or(0); break;
    }
    return frameSize * frames;
}

}  // namespace ruvel::OggOpus
