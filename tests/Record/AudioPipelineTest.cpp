/*
 * Feeds synthetic capture cycles through AudioPipeline into an OggOpusEncoder, then checks the two
 * outputs: the encoded audio and the level returned by takeLevel. Each cycle goes in through add,
 * while beginStretch and pause bracket a run of them and finish closes the file. The level tests
 * rest on one scale, where an RMS of -60 dB reads 0 and 0 dB reads 1. Failures surface as
 * AudioEncodeError thrown from add, both for a sink that fails and for a pipeline already
 * finished.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "Audio/AudioEncodeError.h"
#include "Audio/IndependentOpusReader.h"
#include "Record/AudioLevel.h"
#include "Record/AudioPipeline.h"
#include "Support/FailingSink.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

constexpr double rate = 48000;

// A cycle of 10 ms: a 440 Hz microphone and the computer's sound in stereo at 1 kHz.
CapturedAudio cycle(std::size_t index, float amplitude = 0.3f) {
    // One mono and one stereo buffer, stamped in nanoseconds: index 3 starts at 30,000,000 ns.
    CapturedAudio out{index * 10'000'000, {{1, {}}, {2, {}}}};
    for (std::size_t i = 0; i < 480; ++i) {
        // The phase runs on from the sample's absolute position, so consecutive cycles join
        // without a jump that would disturb the measured levels.
        const double t = double(index * 480 + i) / rate;
        out.buffers[0].samples.push_back(amplitude * float(std::sin(2 * std::numbers::pi * 440 * t)));
        const float sound = amplitude * float(std::sin(2 * std::numbers::pi * 1000 * t));
        out.buffers[1].samples.insert(out.buffers[1].samples.end(), {sound, sound});
    }
    return out;
}

TEST(AudioPipeline, WritesTheMixIntoAnOggOpusFile) {
    test::TempDir folder;
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
    pipeline.beginStretch();
    for (std::size_t i = 0; i < 100; ++i) pipeline.add(cycle(i), rate, 1);
    pipeline.pause();
    pipeline.beginStretch();
    for (std::size_t i = 100; i < 200; ++i) pipeline.add(cycle(i), rate, 1);
    pipeline.finish();

    // Decoding has to wait for finish, which completes the file.
    const test::DecodedOpus decoded = test::decodeWithFFmpeg(folder / "audio.ogg");
    ASSERT_EQ(decoded.error, "");
    const std::size_t length = decoded.samples.size() - std::size_t(decoded.preSkip);
    // 200 cycles of 480 samples are 96,000. The encoder may pad the end, but by less than 960
    // samples (20 ms), and the pause between the stretches must add nothing.
    EXPECT_GE(length, 96000u);
    EXPECT_LT(length, 96000u + 960);
    // Two tones of 0.3 each: an RMS of 0.3.
    EXPECT_NEAR(test::rms(decoded.samples.data() + decoded.preSkip + 4800, 86400), 0.3, 0.03);
}

TEST(AudioPipeline, LevelIsTheLoudestCycleSinceItWasLastTakenAndHoldsWhileNoneCome) {
    test::TempDir folder;
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
    EXPECT_EQ(pipeline.takeLevel(), 0);
    // The loud cycle sits between two quiet ones, so neither the first nor the latest reading
    // would pass.
    pipeline.add(cycle(0, 0.01f), rate, 1);
    pipeline.add(cycle(1, 0.1f), rate, 1);
    pipeline.add(cycle(2, 0.01f), rate, 1);
    const float loud = pipeline.takeLevel();
    // Two tones of 0.1 have an RMS of 0.1, which is -20 dB: (-20 + 60) / 60 = 0.67. The quiet
    // cycles at 0.01 would read 0.33.
    EXPECT_NEAR(loud, (20 * std::log10(0.1) + 60) / 60, 0.02);
    // A source that delivers in bursts: the takes between them hold the level, for a while.
    for (int take = 1; take <= AudioLevel::Hold::readings; ++take) EXPECT_EQ(pipeline.takeLevel(), loud) << take;
    EXPECT_EQ(pipeline.takeLevel(), 0) << "a source that stopped delivering";
    pipeline.add(cycle(3, 0.01f), rate, 1);
    const float quiet = pipeline.takeLevel();
    EXPECT_GT(quiet, 0);
    EXPECT_LT(quiet, loud);
    EXPECT_EQ(pipeline.takeLevel(), quiet);
    // Silent cycles are a real reading of 0 and replace the held level at once, unlike cycles that
    // fail to come.
    pipeline.add(cycle(4, 0), rate, 1);
    EXPECT_EQ(pipeline.takeLevel(), 0) << "silence";
    pipeline.add(cycle(5, 0.1f), rate, 1);
    pipeline.pause();
    EXPECT_EQ(pipeline.takeLevel(), 0) << "a stretch that ended";
}

// A capture may hand over a cycle of a few samples. Caught at a wave's crest
// they would read 3 dB above the tone; with the stretch's samples before them
// they read the tone. A new stretch meters its own samples only.
TEST(AudioPipeline, ACycleOfAFewSamplesReadsTheSoundAroundIt) {
    test::TempDir folder;
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
    pipeline.beginStretch();
    for (std::size_t i = 0; i < 10; ++i) pipeline.add(cycle(i), rate, 1);
    const float tone = pipeline.takeLevel();
    // Four frames: a microphone at 0.6, the peak of both tones together, and silent stereo. Alone
    // they read 0.93, where the tone of RMS 0.3 reads 0.83.
    const CapturedAudio crest{100'000'000, {{1, std::vector<float>(4, 0.6f)}, {2, std::vector<float>(8, 0.0f)}}};
    pipeline.add(crest, rate, 1);
    EXPECT_NEAR(pipeline.takeLevel(), tone, 0.01);

    pipeline.pause();
    pipeline.beginStretch();
    pipeline.add(crest, rate, 1);
    EXPECT_NEAR(pipeline.takeLevel(), (20 * std::log10(0.6) + 60) / 60, 1e-3) << "the first cycle of a stretch";
    pipeline.finish();
}

// The level is read ten times a second on another thread while cycles are added.
TEST(AudioPipeline, LevelCanBeTakenWhileCyclesAreAdded) {
    test::TempDir folder;
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
    // Written by the reader thread without a lock, so the test may touch it only after the join.
    float highest = 0;
    std::jthread reader([&](std::stop_token stop) {
        while (!stop.stop_requested()) highest = std::max(highest, pipeline.takeLevel());
    });
    for (std::size_t i = 0; i < 300; ++i) pipeline.add(cycle(i), rate, 1);
    reader.request_stop();
    reader.join();
    // Picks up cycles added after the reader's last take.
    highest = std::max(highest, pipeline.takeLevel());
    EXPECT_GT(highest, 0.7f);
    pipeline.finish();
}

TEST(AudioPipeline, AFileThatCannotBeWrittenFailsTheAdd) {
    test::FailingDisk disk(200);
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(std::make_unique<test::FailingSink>(disk)));
    std::optional<AudioEncodeError> error;
    // The encoder may hold data back before it writes, so the failure can come from a later add
    // than the first. The bound keeps the test finite if none fails.
    for (std::size_t i = 0; i < 500 && !error; ++i) {
        error = test::thrown<AudioEncodeError>([&] { pipeline.add(cycle(i), rate, 1); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioEncodeError::Kind::file);
}

TEST(AudioPipeline, AnAddAfterFinishFails) {
    test::TempDir folder;
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
    pipeline.add(cycle(0), rate, 1);
    pipeline.finish();
    const auto error = test::thrown<AudioEncodeError>([&] { pipeline.add(cycle(1), rate, 1); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AudioEncodeError::encoder("finished"));
}

}  // namespace
}  // namespace ruvel
