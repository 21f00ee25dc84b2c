/*
 * Scans forward from the end of a leading ID3v2 tag, testing for a frame header at each position.
 * An accepted header moves the scan past its whole frame; anything else moves it one byte, which
 * is how junk is skipped. A frame that would run past the end of the data is not accepted.
 */
#include "Audio/MP3Frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "Audio/AudioCutError.h"

namespace ruvel::MP3Frames {

namespace {

struct Header {
    std::size_t length;
    int samples;
    int sampleRate;
};

// These are values of two-bit header fields, not version or layer numbers.
constexpr int mpeg1 = 3;
constexpr int mpeg2 = 2;
constexpr int layer3 = 1;

// Kilobits per second by header index. Index 15 has no entry, so it must be refused before the
// lookup.
constexpr std::array<int, 15> mpeg1Rates{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> mpeg2Rates{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> baseSampleRates{44100, 48000, 32000};

std::optional<Header> header(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    // A frame starts with eleven set bits: all of the first byte and the top three of the second.
    if (b0 != 0xFF || b1 < 0xE0) return std::nullopt;
    const int version = (b1 >> 3) & 3;
    const int layer = (b1 >> 1) & 3;
    const int bitRateIndex = b2 >> 4;
    const int sampleRateIndex = (b2 >> 2) & 3;
    if (version == 1 || layer != layer3) return std::nullopt;
    if (bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3) return std::nullopt;
    const bool isMpeg1 = version == mpeg1;
    const int kbits = isMpeg1 ? mpeg1Rates[bitRateIndex] : mpeg2Rates[bitRateIndex];
    const int divisor = isMpeg1 ? 1 : version == mpeg2 ? 2 : 4;  // MPEG-2.5 quarters the rates
    const int sampleRate = baseSampleRates[sampleRateIndex] / divisor;
    // An eighth of the samples per frame, turning bits into bytes: 1152 / 8 = 144 and 576 / 8 =
    // 72.
    const int coefficient = isMpeg1 ? 144 : 72;
    // At 128 kbit/s and 44100 Hz, 144 * 128000 / 44100 rounds down to 417 bytes, or 418 with the
    // padding bit.
    const std::size_t length = std::size_t(coefficient * kbits * 1000 / sampleRate + ((b2 >> 1) & 1));
    return Header{length, isMpeg1 ? 1152 : 576, sampleRate};
}

// A tag near the start of the frame's side information.
bool isInfoFrame(std::span<const std::uint8_t> data, ByteRange frame) {
    static constexpr const char* tags[] = {"Xing", "Info", "VBRI"};
    const std::ptrdiff_t first = std::ptrdiff_t(frame.lower) + 4;
    // Stopping 4 bytes before the frame's end keeps the comparison inside it.
    const std::ptrdiff_t last = std::min(std::ptrdiff_t(frame.upper) - 4, std::ptrdiff_t(frame.lower) + 40);
    for (std::ptrdiff_t at = first; at <= last; ++at) {
        for (const char* tag : tags) {
            if (std::memcmp(data.data() + at, tag, 4) == 0) return true;
        }
    }
    return false;
}

// Where the audio starts: after an ID3v2 tag at offset 0 (and its footer).
std::size_t scanStart(std::span<const std::uint8_t> data) {
    if (data.size() < 10 || std::memcmp(data.data(), "ID3", 3) != 0) return 0;
    // Each size byte carries seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so audio starts at
    // 267 without a footer.
    const std::size_t size = std::size_t(data[6] & 0x7F) << 21 | std::size_t(data[7] & 0x7F) << 14 |
                             std::size_t(data[8] & 0x7F) << 7 | std::size_t(data[9] & 0x7F);
    return 10 + size + ((data[5] & 0x10) ? 10 : 0);
}

}  // namespace

std::vector<Frame> parse(std::span<const std::uint8_t> data) {
    std::vector<Frame> frames;
    bool first = true;
    std::size_t p = scanStart(data);
    // The tag's size may point past the end; testing that first keeps the unsigned subtraction
    // from wrapping.
    while (p < data.size() && data.size() - p >= 4) {
        const auto h = header(data[p], data[p + 1], data[p + 2]);
        if (!h || h->length > data.size() - p) {
            ++p;
            continue;
        }
        const ByteRange range{p, p + h->length};
        p = range.upper;
        // The flag is cleared by the first accepted frame whatever it holds, so later frames are
        // kept without a tag search.
        if (std::exchange(first, false) && isInfoFrame(data, range)) continue;
        frames.push_back({range, double(h->samples) / double(h->sampleRate)});
    }
    if (frames.empty()) throw AudioCutError::unsupported("no MP3 frames");
    return frames;
}

}  // namespace ruvel::MP3Frames
