/*
 * Cuts time ranges out of Ogg Opus and MP3 recordings and checks which pieces survive. A source
 * splits its data into units, Opus packets or MP3 frames; select picks those whose midpoint lies
 * in a range, and cut joins them into a new Ogg stream or puts the frames back to back. Most
 * inputs are built by hand with different content in each unit, so that a comparison shows which
 * ones were taken. One test encodes a real recording and decodes the cut with FFmpeg and libopus.
 */
#include <gtest/gtest.h>

#include "Audio/AudioCutError.h"
#include "Audio/AudioSource.h"
#include "Audio/OggOpusEncoder.h"
#include "Audio/OggPager.h"
#include "IndependentOpusReader.h"
#include "MP3TestFrames.h"
#include "OggTestPages.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::appendTo;
using test::packetOf;
using test::pagesOf;

using Format = AudioSource::Format;

// The extension is expected without its dot, so ".mp3" is as unknown as "m4a".
TEST(AudioSourceFormat, ComesFromTheExtensionInAnyCase) {
    const std::pair<const char*, std::optional<Format>> cases[] = {
        {"ogg", Format::oggOpus}, {"Opus", Format::oggOpus}, {"OGA", Format::oggOpus}, {"MP3", Format::mp3},
        {"mp3", Format::mp3},     {"m4a", std::nullopt},     {"", std::nullopt},       {".mp3", std::nullopt},
    };
    for (const auto& [extension, format] : cases) EXPECT_EQ(AudioSource::format(extension), format) << extension;
}

// A unit belongs to a range when its midpoint is at or after the lower bound and before the upper
// one. Ranges that touch therefore share no unit and lose none.
TEST(AudioSourceSelect, TakesEachUnitByItsMidpoint) {
    const std::vector<double> fourSeconds{1, 1, 1, 1};  // midpoints 0.5, 1.5, 2.5, 3.5
    struct Case {
        const char* name;
        std::vector<double> durations;
        std::vector<TimeRange> ranges;
        std::vector<std::size_t> selected;
    };
    // Packet i of 20 ms has its midpoint at 0.02 * i + 0.01 s: packet 49 at 0.99 is inside the
    // first second and packet 50 at 1.01 is outside.
    std::vector<std::size_t> firstFifty(50);
    for (std::size_t i = 0; i < 50; ++i) firstFifty[i] = i;
    // Units come out in file order and at most once. Ranges must ascend: after {2, 3} the range
    // {0, 1} finds nothing, since the search does not go back.
    const Case cases[] = {
        {"first second of 20 ms packets", std::vector<double>(100, 0.02), {{0, 1}}, firstFifty},
        {"midpoint on the upper bound", fourSeconds, {{0, 1.5}}, {0}},
        {"midpoint on the lower bound", fourSeconds, {{0, 1.5}, {1.5, 3}}, {0, 1, 2}},
        {"no ranges", fourSeconds, {}, {}},
        {"beyond the end", fourSeconds, {{10, 20}}, {}},
        {"descending ranges keep only the first", fourSeconds, {{2, 3}, {0, 1}}, {2}},
        {"overlapping ranges select once", fourSeconds, {{0, 2}, {1, 4}}, {0, 1, 2, 3}},
        {"a gap between ranges", fourSeconds, {{0, 1}, {3, 4}}, {0, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioSource::select(c.durations, c.ranges), c.selected) << c.name;
}

// Packet i is built from 60 + i, so its content tells its place in the file; its 960 samples last
// 20 ms at 48 kHz.
AudioData oggOfPackets(int count, const AudioData& head) {
    std::vector<OggOpus::PacketData> packets;
    for (int i = 0; i < count; ++i) packets.push_back({packetOf(std::size_t(60 + i)), 960});
    return OggOpus::write(head, 0xBEEF, packets);
}

TEST(AudioSourceCut, CutsOggOpusPacketsIntoANewStream) {
    const AudioData head = OggOpus::head(312);
    const AudioData file = oggOfPackets(30, head);
    const AudioSource source(file, Format::oggOpus);
    EXPECT_EQ(source.unitCount(), 30u);
    // 30 packets of 960 samples are 28800 samples, or 0.6 s at 48 kHz.
    EXPECT_DOUBLE_EQ(source.seconds(), 0.6);

    // Takes packets 10 to 19, whose midpoints run from 0.21 to 0.39 s.
    const TimeRange ranges[] = {{0.2, 0.4}};
    const AudioData cut = source.cut(ranges);
    const auto pages = pagesOf(cut);
    // Two header pages and one page with all the audio.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2].flags, OggOpus::endOfStream);
    // Positions count anew from the start of the cut: 10 packets of 960 samples.
    EXPECT_EQ(pages[2].granule, 9600);
    EXPECT_EQ(pages[2].packetsEnding, 10u);

    const OggOpus::Stream stream = OggOpus::parse(cut);
    EXPECT_EQ(stream.head, head);
    EXPECT_EQ(stream.serial, 0xBEEFu);
    ASSERT_EQ(stream.packets.size(), 10u);
    // The first packet of the cut was packet 10 of the source, built from 60 + 10.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(test::joined(cut, stream.packets[i]), packetOf(70 + i));
}

TEST(AudioSourceCut, CutsARecordingIntoAFileAPlayerDecodes) {
    test::TempDir dir;
    {
        OggOpusEncoder encoder(dir / "recording.ogg");
        std::vector<float> noise(48000);
        std::uint32_t seed = 1;
        for (float& sample : noise) {
            // The generator wraps at 32 bits and starts from a fixed seed, so the noise is the
            // same in each run. The upper 24 bits, which a float holds exactly, are scaled to the
            // range from -0.5 up to but not including 0.5.
            seed = seed * 1664525u + 1013904223u;
            sample = float(seed >> 8) / float(1 << 24) - 0.5f;
        }
        encoder.append(noise, 48000);
        encoder.finish();
    }
    const std::string text = test::readFile(dir / "recording.ogg");
    const AudioData recording(text.begin(), text.end());
    const AudioSource source(recording, Format::oggOpus);
    // Ten packets come from the first range and five from the second, packets 30 to 34 with
    // midpoints from 0.61 to 0.69 s.
    const TimeRange ranges[] = {{0.2, 0.4}, {0.6, 0.7}};
    const AudioData cut = source.cut(ranges);
    test::writeFile(dir / "sample.ogg", std::string(cut.begin(), cut.end()));

    const test::DecodedOpus decoded = test::decodeWithFFmpeg(dir / "sample.ogg");
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.packets, 15u);
    EXPECT_EQ(decoded.samples.size(), 15u * 960);
    EXPECT_EQ(OggOpus::parse(cut).head, OggOpus::parse(recording).head);
}

TEST(AudioSourceCut, CutsMP3FramesBackToBack) {
    // The tag's size field says 20 and leaves out the ten bytes of its header, so the audio starts
    // at byte 30.
    AudioData file{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    file.resize(30, 0);
    AudioData info = test::mp3Frame(417);
    test::put(info, 36, "Info");
    appendTo(file, info);
    std::vector<AudioData> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(test::mp3Frame(417));
        // A mark in the body, clear of the header, tells the otherwise equal frames apart.
        frames.back()[100] = std::uint8_t(i + 1);
        appendTo(file, frames.back());
    }
    const AudioSource source(file, Format::mp3);
    // The information frame holds no sound and is not a unit; counted as one, it would shift all
    // times by a frame.
    ASSERT_EQ(source.unitCount(), 5u);
    const double frame = 1152.0 / 44100;
    EXPECT_NEAR(source.seconds(), 5 * frame, 1e-12);

    // The midpoints at 1.5 and 2.5 frame lengths fall inside, which takes the second and third
    // frames.
    const TimeRange ranges[] = {{frame, 3 * frame}};
    AudioData expected = frames[1];
    appendTo(expected, frames[2]);
    // Neither the tag nor the information frame goes into the cut.
    EXPECT_EQ(source.cut(ranges), expected);
}

TEST(AudioSourceCut, FailsWhenTheRangesCoverNothing) {
    const AudioSource source(oggOfPackets(5, OggOpus::head(0)), Format::oggOpus);
    // No range at all, a range past the 0.1 s of audio, and an empty range. The last one lies at
    // the midpoint of the third packet and still takes nothing, since the upper bound is excluded.
    const std::vector<std::vector<TimeRange>> cases = {{}, {{1, 2}}, {{0.05, 0.05}}};
    for (const auto& ranges : cases) {
        try {
            source.cut(ranges);
            ADD_FAILURE() << "cut something";
        } catch (const AudioCutError& e) {
            EXPECT_EQ(e, AudioCutError::empty());
            EXPECT_EQ(e.description(), "cannot cut the audio: the ranges cover nothing");
        }
    }
}

TEST(AudioSource, RefusesDataThatIsNotItsFormat) {
    const AudioData ogg = oggOfPackets(3, OggOpus::head(0));
    const AudioData mp3 = test::mp3Frame(417);
    const std::tuple<const char*, AudioData, Format, std::string> cases[] = {
        {"Ogg read as MP3", ogg, Format::mp3, "cannot cut the audio: no MP3 frames"},
        {"MP3 read as Ogg", AudioData(mp3.begin(), mp3.begin() + 100), Format::oggOpus,
         "cannot cut the audio: not an Ogg file"},
    };
    for (const auto& [name, data, format, description] : cases) {
        try {
            // The constructor itself has to throw, before a cut is asked for.
            AudioSource source(data, format);
            ADD_FAILURE() << name;
        } catch (const AudioCutError& e) {
            EXPECT_EQ(e.description(), description) << name;
        }
    }
}

}  // namespace
}  // namespace ruvel
