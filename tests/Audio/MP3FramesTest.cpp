/*
 * Checks how Layer III frames are found in raw bytes. The parser reads length and duration from
 * each header and steps on by that length, passing over a leading ID3v2 tag, an information frame
 * in first place and junk between frames. If no audio frame remains it throws. The inputs are made
 * of zero-filled frames, whose second and third header bytes choose version, layer, bit rate and
 * sample rate.
 */
#include <gtest/gtest.h>

#include "Audio/AudioCutError.h"
#include "Audio/MP3Frames.h"
#include "MP3TestFrames.h"
#include "OggTestPages.h"

namespace ruvel {
namespace {

using test::appendTo;
using test::mp3Frame;
using test::put;

// Returns the error's text, or "frames found", which matches no expected error, when the parse
// succeeds.
std::string scanFailure(const AudioData& data) {
    try {
        MP3Frames::parse(data);
    } catch (const AudioCutError& e) {
        return e.description();
    }
    return "frames found";
}

TEST(MP3Frames, ReadsLengthAndDurationFromTheHeader) {
    struct Case {
        const char* name;
        std::uint8_t b1, b2;
        std::size_t length;
        double seconds;
    };
    // An MPEG-1 frame takes 144 * bit rate / sample rate bytes, rounded down: 144 * 128000 / 44100
    // gives 417, and padding adds one. MPEG-2 and 2.5 hold half the samples, 576, and use 72 in
    // place of 144.
    const Case cases[] = {
        {"MPEG-1 128 kbit/s 44.1 kHz", 0xFB, 0x90, 417, 1152.0 / 44100},
        {"padded", 0xFB, 0x92, 418, 1152.0 / 44100},
        {"with CRC", 0xFA, 0x90, 417, 1152.0 / 44100},
        {"MPEG-1 320 kbit/s 32 kHz", 0xFB, 0xE8, 1440, 1152.0 / 32000},
        {"MPEG-2 64 kbit/s 22.05 kHz", 0xF3, 0x80, 208, 576.0 / 22050},
        {"MPEG-2.5 8 kbit/s 8 kHz", 0xE3, 0x18, 72, 576.0 / 8000},
    };
    for (const auto& c : cases) {
        AudioData data = mp3Frame(c.length, c.b1, c.b2);
        // The second frame proves the length, since it is found only if the parser steps exactly
        // that far.
        appendTo(data, mp3Frame(c.length, c.b1, c.b2));
        const auto frames = MP3Frames::parse(data);
        ASSERT_EQ(frames.size(), 2u) << c.name;
        EXPECT_EQ(frames[0], (MP3Frames::Frame{{0, c.length}, c.seconds})) << c.name;
        EXPECT_EQ(frames[1].range, (ByteRange{c.length, 2 * c.length})) << c.name;
    }
}

TEST(MP3Frames, RefusesDataWithoutLayer3Frames) {
    // 600 bytes are more than the 417 of the default header, so a row with one changed byte does
    // not fail for want of data. The row with 416 bytes lacks a single byte.
    const std::pair<const char*, AudioData> cases[] = {
        {"empty", {}},
        {"reserved version", mp3Frame(600, 0xEB)},
        {"Layer II", mp3Frame(600, 0xFD)},
        {"Layer I", mp3Frame(600, 0xFF)},
        {"free format", mp3Frame(600, 0xFB, 0x00)},
        {"bit-rate index 15", mp3Frame(600, 0xFB, 0xF0)},
        {"sample-rate index 3", mp3Frame(600, 0xFB, 0x9C)},
        {"broken sync", mp3Frame(600, 0xDB)},
        {"frame past the end", mp3Frame(416)},
        {"only an information frame",
         [] {
             AudioData d = mp3Frame(417);
             put(d, 36, "Xing");
             return d;
         }()},
    };
    for (const auto& [name, data] : cases) EXPECT_EQ(scanFailure(data), "cannot cut the audio: no MP3 frames") << name;
}

TEST(MP3Frames, StartsAfterAnID3v2Tag) {
    struct Case {
        std::uint8_t flags;
        std::size_t start;
    };
    // The tag size has seven bits to a byte: 0x08 0x00 is 8 * 128 = 1024, plus ten for the header.
    // Flag 0x10 announces a footer of ten more.
    for (const Case c : {Case{0x00, 1034}, Case{0x10, 1044}}) {
        AudioData data{'I', 'D', '3', 4, 0, c.flags, 0x00, 0x00, 0x08, 0x00};
        data.resize(c.start, 0);
        // A frame inside the tag must not be taken for audio.
        const AudioData inTag = mp3Frame(417);
        std::copy(inTag.begin(), inTag.end(), data.begin() + 100);
        appendTo(data, mp3Frame(417));
        const auto frames = MP3Frames::parse(data);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].range.lower, c.start);
    }
}

TEST(MP3Frames, DropsAnInformationFrameOnlyInFirstPlace) {
    struct Case {
        const char* name;
        std::size_t offset;
        const char* tag;
        bool dropped;
    };
    // The tag is found wherever it starts from byte 4, just after the header, up to byte 40.
    const Case cases[] = {
        {"Xing at 36", 36, "Xing", true},
        {"Info at 4", 4, "Info", true},
        {"VBRI at 40", 40, "VBRI", true},
        {"VBRI at 41", 41, "VBRI", false},
        {"a tag at 3 overlaps the header", 3, "Xing", false},
    };
    for (const auto& c : cases) {
        AudioData data = mp3Frame(417);
        put(data, c.offset, c.tag);
        AudioData second = mp3Frame(417);
        // The second frame carries a tag as well and must stay, because only the first may be
        // dropped.
        put(second, 36, "Xing");
        appendTo(data, second);
        appendTo(data, mp3Frame(417));
        const auto frames = MP3Frames::parse(data);
        ASSERT_EQ(frames.size(), c.dropped ? 2u : 3u) << c.name;
        EXPECT_EQ(frames[0].range.lower, c.dropped ? 417u : 0u) << c.name;
    }
}

TEST(MP3Frames, SkipsJunkAndStopsAtAFrameThatRunsPastTheEnd) {
    // The false sync at byte 1 is followed by the 0xFF of the real frame, which reads as bit-rate
    // index 15 and is refused. The search moves on and finds the frame at 3.
    AudioData data = {0x00, 0xFF, 0xFB};
    appendTo(data, mp3Frame(417));
    appendTo(data, {1, 2, 3, 0xFF, 0xFF, 0xE0, 7});
    appendTo(data, mp3Frame(418, test::mpeg1Layer3, test::kbit128At44100 | test::padded));
    AudioData cutShort = mp3Frame(417);
    cutShort.resize(300);
    appendTo(data, cutShort);

    const auto frames = MP3Frames::parse(data);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].range, (ByteRange{3, 420}));
    // The seven junk bytes end at 427, and the padded frame takes 418 from there. The last frame
    // has 300 of its 417 bytes and is left out.
    EXPECT_EQ(frames[1].range, (ByteRange{427, 845}));
}

}  // namespace
}  // namespace ruvel
