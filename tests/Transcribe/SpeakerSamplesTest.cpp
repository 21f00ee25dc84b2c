/*
 * Covers the short audio samples cut for each unnamed speaker of a transcript.
 * SpeakerSamples::plan turns the words into time ranges per numbered speaker, write cuts those
 * ranges out of the recording into files and then clears stale ones, and generate wraps write,
 * turning its errors into a result and one log line. The plan tests need just a transcript; the
 * others work in a temporary folder with generated Ogg Opus or MP3 data whose packets and frames
 * carry their own numbers, so a cut can be traced to its place in the source.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Audio/AudioSource.h"
#include "Audio/MP3Frames.h"
#include "Audio/OggOpus.h"
#include "Base/FileSystemError.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Transcribe/SpeakerSamples.h"
#include "TranscribeFixture.h"

namespace ruvel {
namespace {

using test::Item;
using test::joined;
using test::talking;

TranscriptResponse responseOf(const std::vector<Item>& items) { return parseTranscript(test::rawOf(items)); }

std::vector<SpeakerSamples::Plan> planOf(const std::vector<Item>& items) {
    return SpeakerSamples::plan(responseOf(items));
}

TEST(SpeakerSamplesPlan, ChoosesTheLongestStretchesWithinTheBudget) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<TimeRange> ranges;  // of speaker 1; empty: no plan
    };
    // The limits show in the rows: at most 59 s per speaker, at least 10 s in total, and no piece
    // under 1 s. Stretches are taken longest first, so 40 s leaves 19 s of the 30 s one, and the
    // result is then sorted by start. The splitting rows all rely on the total: words at 0 to 5
    // and 6 to 10.9 make 10.9 s as one stretch, gap included, but 5 + 4.9 = 9.9 s as two, which is
    // too little and yields no plan.
    const Case cases[] = {
        {"one 80 s stretch gives its first 59 s", talking("speaker_0", 0, 80), {{0, 59}}},
        {"exactly 10.0 s", talking("speaker_0", 5, 15), {{5, 15}}},
        {"9.9 s is too little", talking("speaker_0", 5, 14.9), {}},
        {"40, 30 and 5 s give 40 and 19 s in order of start",
         joined({talking("speaker_0", 0, 5),
                 {{"audio_event", 5, 6, ""}},
                 talking("speaker_0", 10, 40),
                 {{"audio_event", 40, 41, ""}},
                 talking("speaker_0", 50, 90)}),
         {{10, 29}, {50, 90}}},
        {"the 0.5 s left after 58.5 s end the selection",
         joined({talking("speaker_0", 0, 40),
                 {{"audio_event", 40, 41, ""}},
                 talking("speaker_0", 50, 68.5),
                 {{"audio_event", 68.5, 69, ""}},
                 talking("speaker_0", 70, 75)}),
         {{0, 40}, {50, 68.5}}},
        // Two words of 5 s and 4.9 s: one sample only when they stay one stretch.
        {"a gap of exactly 1.0 s keeps one stretch",
         {{"word", 0, 5, "speaker_0"}, {"word", 6, 10.9, "speaker_0"}},
         {{0, 10.9}}},
        {"a gap of 1.01 s starts a new stretch", {{"word", 0, 5, "speaker_0"}, {"word", 6.01, 10.9, "speaker_0"}}, {}},
        {"spacing between words changes nothing",
         {{"word", 0, 5, "speaker_0"}, {"spacing", 5, 6, "speaker_0"}, {"word", 6, 10.9, "speaker_0"}},
         {{0, 10.9}}},
        {"an audio event splits",
         {{"word", 0, 5, "speaker_0"}, {"audio_event", 5, 5.5, ""}, {"word", 6, 10.9, "speaker_0"}},
         {}},
        {"a word without a speaker splits",
         {{"word", 0, 5, "speaker_0"}, {"word", 5, 5.5, ""}, {"word", 6, 10.9, "speaker_0"}},
         {}},
        {"a word ending where it starts splits",
         {{"word", 0, 5, "speaker_0"}, {"word", 5.5, 5.5, "speaker_0"}, {"word", 6, 10.9, "speaker_0"}},
         {}},
        {"another speaker splits",
         {{"word", 0, 5, "speaker_0"}, {"word", 5, 5.5, "speaker_1"}, {"word", 5.5, 10.4, "speaker_0"}},
         {}},
        {"a word starting before the stretch splits",
         {{"word", 5, 16, "speaker_0"}, {"word", 4, 4.5, "speaker_0"}},
         {{5, 16}}},
        {"0.99 s stretches are never used",
         joined({talking("speaker_0", 0, 10), {{"audio_event", 10, 11, ""}, {"word", 20, 20.99, "speaker_0"}}}),
         {{0, 10}}},
    };
    for (const Case& c : cases) {
        const auto plans = planOf(c.items);
        // Too little speech means the speaker has no entry in the result, not an entry with empty
        // ranges.
        if (c.ranges.empty()) {
            EXPECT_TRUE(plans.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(plans.size(), 1u) << c.name;
        EXPECT_EQ(plans[0].number, 1) << c.name;
        ASSERT_EQ(plans[0].ranges.size(), c.ranges.size()) << c.name;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            // Cut ends come from floating-point sums such as 10 + (59 - 40), so exact equality
            // would be too strict.
            EXPECT_NEAR(plans[0].ranges[i].lower, c.ranges[i].lower, 1e-9) << c.name;
            EXPECT_NEAR(plans[0].ranges[i].upper, c.ranges[i].upper, 1e-9) << c.name;
        }
    }
}

// The number follows the first word, not the label: speaker_7 becomes 1 and speaker_3 becomes 2.
// Alice, speaking in between, gets neither a plan nor a number. The opening 2 s of speaker_7 are
// kept since they exceed the 1 s minimum, giving 2 + 20 = 22 s.
TEST(SpeakerSamplesPlan, NumbersSpeakersInOrderOfFirstWordAndSkipsLibrarySpeakers) {
    const auto plans = planOf(joined({talking("speaker_7", 0, 2), talking("Alice", 2, 30), talking("speaker_3", 30, 45),
                                      talking("speaker_7", 50, 70)}));
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].number, 1);  // speaker_7 spoke first
    EXPECT_EQ(plans[0].ranges, (std::vector<TimeRange>{{0, 2}, {50, 70}}));
    EXPECT_DOUBLE_EQ(plans[0].seconds(), 22);
    EXPECT_EQ(plans[1], (SpeakerSamples::Plan{2, {{30, 45}}}));
    EXPECT_TRUE(planOf(talking("Alice", 0, 60)).empty());
}

TEST(SpeakerSamplesNames, HaveOneShape) {
    EXPECT_EQ(SpeakerSamples::fileName(2, "ogg"), "speaker-2.ogg");
    // The accepted shape is speaker-, digits, one dot and a lower-case extension that may hold
    // digits, with nothing before or after. It matters beyond naming, because write deletes a
    // stale file only if its name has this shape.
    const std::pair<const char*, bool> cases[] = {
        {"speaker-1.ogg", true},   {"speaker-12.mp3", true}, {"speaker-3.m4a", true},     {"speaker-.ogg", false},
        {"speaker-x.ogg", false},  {"speaker-1.OGG", false}, {"speaker-1", false},        {"speaker-1.ogg.ogg", false},
        {"speaker-1.", false},     {"notes.txt", false},     {"../speaker-1.ogg", false}, {"Speaker-1.ogg", false},
        {"speaker-1 .ogg", false}, {"speaker-1.o/g", false},
    };
    for (const auto& [name, accepted] : cases) EXPECT_EQ(SpeakerSamples::isSampleName(name), accepted) << name;
}

class SpeakerSamplesWrite : public testing::Test {
protected:
    // Writes the data into the test's folder and returns its path. The extension matters, since
    // the cutter is chosen by it.
    std::filesystem::path audio(const std::string& name, const AudioData& data) {
        test::writeFile(dir / name, test::text(data));
        return dir / name;
    }

    // The speakers talk for 20, 12 and 3 s. The third stays under the 10 s minimum, so a
    // full-length recording yields two samples.
    const TranscriptResponse twoSpeakers =
        responseOf(joined({talking("speaker_0", 0, 20), talking("speaker_1", 20, 32), talking("speaker_2", 32, 35)}));
    test::TempDir dir;
};

TEST_F(SpeakerSamplesWrite, CutsOggOpusIntoStreamsOfTheSameSerial) {
    // The capital extension is deliberate input: it is still recognised, and the samples come out
    // with a lower-case one.
    const auto file = audio("audio.OGG", test::oggOpusOf(40));
    const auto names = SpeakerSamples::write(twoSpeakers, file, dir.path(), {});
    EXPECT_EQ(names, (std::vector<std::string>{"speaker-1.ogg", "speaker-2.ogg"}));
    // Each packet lasts 20 ms, or 50 per second: 20 s make 1000 packets, and the next 12 s make
    // 600 starting at packet 1000.
    const struct {
        const char* name;
        std::size_t first;
        std::size_t count;
    } expected[] = {{"speaker-1.ogg", 0, 1000}, {"speaker-2.ogg", 1000, 600}};
    for (const auto& e : expected) {
        const std::string bytes = test::readFile(dir / e.name);
        const OggOpus::Stream stream = OggOpus::parse(AudioData(bytes.begin(), bytes.end()));
        EXPECT_EQ(stream.serial, test::oggSerial) << e.name;
        EXPECT_EQ(stream.head, OggOpus::head(0)) << e.name;
        ASSERT_EQ(stream.packets.size(), e.count) << e.name;
        const ByteRange firstPiece = stream.packets[0].pieces[0];
        // The packet's source number is stored in its bytes 1 and 2, high byte first: 1000 is 3 *
        // 256 + 232. The casts to an unsigned byte come first because char may be signed, and 232
        // would then turn negative and spoil the result.
        const auto number =
            std::size_t(std::uint8_t(bytes[firstPiece.lower + 1])) << 8 | std::uint8_t(bytes[firstPiece.lower + 2]);
        EXPECT_EQ(number, e.first) << e.name;
    }
}

TEST_F(SpeakerSamplesWrite, CutsMP3FramesBackToBack) {
    const auto file = audio("audio.mp3", test::mp3Of(40));
    ASSERT_EQ(SpeakerSamples::write(twoSpeakers, file, dir.path(), {}),
              (std::vector<std::string>{"speaker-1.mp3", "speaker-2.mp3"}));
    const std::string bytes = test::readFile(dir / "speaker-2.mp3");
    const auto frames = MP3Frames::parse(AudioData(bytes.begin(), bytes.end()));
    // Frames whose midpoints lie in [20, 32).
    const auto first = std::size_t(20 / test::mp3FrameSeconds - 0.5) + 1;
    // Frame n has its midpoint at (n + 0.5) * mp3FrameSeconds. Solving for n and truncating gives
    // the last frame whose midpoint is below 32 s; the line above does the same for 20 s and adds
    // 1 to get the first frame inside. Both ends are included, hence the + 1 in the size check.
    const auto last = std::size_t(32 / test::mp3FrameSeconds - 0.5);
    ASSERT_EQ(frames.size(), last - first + 1);
    // Byte 100 holds the low eight bits of the frame's source number, so this confirms the start
    // modulo 256.
    EXPECT_EQ(std::uint8_t(bytes[100]), std::uint8_t(first));
}

TEST_F(SpeakerSamplesWrite, RemovesOnlyStaleSampleNames) {
    const auto file = audio("audio.ogg", test::oggOpusOf(40));
    for (const char* name : {"speaker-1.ogg", "speaker-3.ogg", "notes.txt", "speaker-x.ogg"}) {
        test::writeFile(dir / name, "old");
    }
    // Of the four names handed over, speaker-1.ogg is rewritten and speaker-3.ogg removed. The
    // other two survive even though they are listed, because they are not sample names.
    SpeakerSamples::write(twoSpeakers, file, dir.path(),
                          {"speaker-1.ogg", "speaker-3.ogg", "notes.txt", "speaker-x.ogg"});
    EXPECT_EQ(test::namesIn(dir.path()),
              (std::vector<std::string>{"audio.ogg", "notes.txt", "speaker-1.ogg", "speaker-2.ogg", "speaker-x.ogg"}));
    EXPECT_NE(test::readFile(dir / "speaker-1.ogg"), "old");

    // No numbered speaker: nothing is read, the stale samples still go.
    test::writeFile(dir / "speaker-2.ogg", "old");
    // The path to a file that does not exist proves the point: opening it would have failed the
    // call.
    const auto none = SpeakerSamples::write(responseOf(talking("Alice", 0, 30)), dir / "absent.ogg", dir.path(),
                                            {"speaker-1.ogg", "speaker-2.ogg"});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"audio.ogg", "notes.txt", "speaker-x.ogg"}));
}

// The audio ends at 19 s. The first speaker's range of 0 to 20 s is cut from what is there, while
// the second starts at 20 s and finds nothing, which is no error.
TEST_F(SpeakerSamplesWrite, PassesOverASpeakerBeyondTheAudio) {
    const auto file = audio("audio.ogg", test::oggOpusOf(19));
    EXPECT_EQ(SpeakerSamples::write(twoSpeakers, file, dir.path(), {}), std::vector<std::string>{"speaker-1.ogg"});
}

TEST_F(SpeakerSamplesWrite, GenerateTellsAudioThatCannotBeCutFromFailuresToRetry) {
    test::LogCapture log;
    test::writeFile(dir / "speaker-9.ogg", "stale");
    struct Case {
        const char* name;
        std::filesystem::path audio;
        std::optional<std::vector<std::string>> result;
        std::string line;
    };
    // Three results have to be told apart: an empty list means the audio cannot be cut and a retry
    // is pointless, nullopt means try again, and names mean success. The .m4a file holds valid Ogg
    // data, so the refusal comes from its extension. The successful row stays last, as it is the
    // one that removes speaker-9.ogg.
    const Case cases[] = {
        {"unknown format", audio("audio.m4a", test::oggOpusOf(40)), std::vector<std::string>{},
         "r1: no speaker samples, cannot cut the audio: unknown audio format"},
        {"not Ogg", audio("noise.ogg", AudioData(5000, 7)), std::vector<std::string>{},
         "r1: no speaker samples, cannot cut the audio: not an Ogg file"},
        {"unreadable audio", dir / "missing.ogg", std::nullopt,
         "r1: cannot write speaker samples; trying again next pass"},
        {"written", audio("good.ogg", test::oggOpusOf(40)), std::vector<std::string>{"speaker-1.ogg", "speaker-2.ogg"},
         "r1: 2 speaker sample(s) written"},
    };
    for (const Case& c : cases) {
        // The capture keeps growing over the loop, so the count taken here shows that each call
        // adds exactly one line.
        const auto before = log.lines("transcribe").size();
        EXPECT_EQ(SpeakerSamples::generate("r1", twoSpeakers, c.audio, dir.path(), {"speaker-9.ogg"}), c.result)
            << c.name;
        const auto lines = log.lines("transcribe");
        ASSERT_EQ(lines.size(), before + 1) << c.name;
        EXPECT_EQ(lines.back(), c.line) << c.name;
    }
    // Only the successful write removed the stale sample.
    EXPECT_FALSE(std::filesystem::exists(dir / "speaker-9.ogg"));
}

TEST_F(SpeakerSamplesWrite, AudioThatIsNoRegularFileIsNeverRead) {
    // Opening a FIFO for reading normally blocks until a writer appears, so code that skipped the
    // file type check would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo.ogg").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.ogg");
    for (const char* name : {"fifo.ogg", "folder.ogg"}) {
        EXPECT_EQ(SpeakerSamples::generate("r1", twoSpeakers, dir / name, dir.path(), {}), std::nullopt) << name;
    }
}

TEST_F(SpeakerSamplesWrite, AFailedWriteKeepsTheStaleSamples) {
    const auto file = audio("audio.ogg", test::oggOpusOf(40));
    test::writeFile(dir / "speaker-9.ogg", "stale");
    // A directory with a file in it blocks the second sample's name, as a file cannot be renamed
    // over it. The first sample is already written by then and stays, while the stale one remains
    // because removal comes after the last write.
    std::filesystem::create_directory(dir / "speaker-2.ogg");
    test::writeFile(dir / "speaker-2.ogg" / "inside", "x");
    EXPECT_THROW(SpeakerSamples::write(twoSpeakers, file, dir.path(), {"speaker-9.ogg"}), FileSystemError);
    EXPECT_TRUE(std::filesystem::exists(dir / "speaker-9.ogg"));
    EXPECT_TRUE(std::filesystem::exists(dir / "speaker-1.ogg"));
}

}  // namespace
}  // namespace ruvel
