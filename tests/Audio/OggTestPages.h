#pragma once
// Reading and hand-building Ogg pages in tests, independently of the code
// under test (only the CRC is shared, and it is checked on its own).

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Audio/AudioData.h"
#include "Audio/OggOpus.h"

namespace ruvel::test {

struct PageInfo {
    std::uint8_t flags = 0;
    std::int64_t granule = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> lacing;
    std::size_t packetsEnding = 0;  // lacing values below 255
    bool crcValid = false;
    AudioData body;
};

inline std::uint64_t readLE(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Splits well-formed pages; stops at anything else, a truncated page included.
inline std::vector<PageInfo> pagesOf(const AudioData& data) {
    std::vector<PageInfo> pages;
    std::size_t at = 0;
    while (data.size() - at >= 27 && std::memcmp(data.data() + at, "OggS", 4) == 0) {
        const std::uint8_t* p = data.data() + at;
        PageInfo page;
        page.flags = p[5];
        page.granule = std::int64_t(readLE(p + 6, 8));
        page.serial = std::uint32_t(readLE(p + 14, 4));
        page.sequence = std::uint32_t(readLE(p + 18, 4));
        if (data.size() - at - 27 < p[26]) break;
        page.lacing.assign(p + 27, p + 27 + p[26]);
        std::size_t bodySize = 0;
        for (auto v : page.lacing) {
            bodySize += v;
            if (v < 255) ++page.packetsEnding;
        }
        const std::size_t size = 27 + page.lacing.size() + bodySize;
        if (data.size() - at < size) break;
        page.body.assign(p + 27 + page.lacing.size(), p + size);
        AudioData zeroed(p, p + size);
        std::memset(zeroed.data() + 22, 0, 4);
        page.crcValid = OggOpus::checksum(zeroed) == std::uint32_t(readLE(p + 22, 4));
        pages.push_back(std::move(page));
        at += size;
    }
    return pages;
}

// A page with any lacing table, for shapes the writer never makes.
inline AudioData rawPage(std::uint8_t flags, std::uint32_t serial, const std::vector<std::uint8_t>& lacing,
                         const AudioData& body) {
    AudioData page{'O', 'g', 'g', 'S', 0, flags};
    for (int i = 0; i < 8; ++i) page.push_back(0);
    for (int i = 0; i < 4; ++i) page.push_back(std::uint8_t(serial >> (8 * i)));
    for (int i = 0; i < 8; ++i) page.push_back(0);
    page.push_back(std::uint8_t(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    return page;
}

// A packet of `size` bytes starting with `toc`, the rest counting up.
inline AudioData packetOf(std::size_t size, std::uint8_t toc = 0xFC) {
    AudioData packet(size);
    for (std::size_t i = 0; i < size; ++i) packet[i] = std::uint8_t(i * 7 + 1);
    if (size > 0) packet[0] = toc;
    return packet;
}

inline AudioData bytesOf(std::string_view text) { return AudioData(text.begin(), text.end()); }

inline void appendTo(AudioData& out, const AudioData& more) { out.insert(out.end(), more.begin(), more.end()); }

// The bytes of a parsed packet, its pieces joined.
inline AudioData joined(const AudioData& data, const OggOpus::Packet& packet) {
    AudioData out;
    for (const auto& piece : packet.pieces)
        out.insert(out.end(), data.begin() + piece.lower, data.begin() + piece.upper);
    return out;
}

}  // namespace ruvel::test
