#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Audio/AudioEncodeError.h"
#include "Audio/OggOpusEncoder.h"
#include "Record/AudioPipeline.h"
#include "Record/MovieWriter.h"
#include "Support/FailingSink.h"
#include "Support/RecordingMovieSink.h"

namespace ruvel {
namespace {

using test::FailingDisk;
using test::FailingSink;
using test::MovieSinkLog;

constexpr std::uint64_t secondNs = 1'000'000'000;
constexpr std::uint64_t millisecond = 1'000'000;
// The `k`-th time of the movie's frame grid, 15 a second.
constexpr std::uint64_t onGrid(std::uint64_t k) { return k * secondNs / 15; }

// A cycle as the capture delivers it: a mono microphone buffer, then the
// computer's sound in stereo, `frames` long, starting at sample `start`.
CapturedAudio cycle(std::uint64_t hostTime, int frames, double rate, std::int64_t start = 0) {
    CapturedAudio chunk{hostTime, {{1, {}}, {2, {}}}};
    for (int i = 0; i < frames; ++i) {
        const double t = double(start + i) / rate;
        chunk.buffers[0].samples.push_back(0.3f * float(std::sin(2 * std::numbers::pi * 440 * t)));
        chunk.buffers[1].samples.push_back(0.2f * float(std::sin(2 * std::numbers::pi * 1000 * t)));
        chunk.buffers[1].samples.push_back(0.1f);
    }
    return chunk;
}

class AudioPipelineMovieTest : public testing::Test {
protected:
    MovieSinkLog sink;
    std::shared_ptr<MovieWriter> movie = std::make_shared<MovieWriter>(test::recordingMovieSink(sink), "video.mov.part",
                                                                       VideoFrameSize{64, 36}, [](CaptureEvent) {});
    FailingDisk disk;
    AudioPipeline pipeline{std::make_unique<OggOpusEncoder>(std::make_unique<FailingSink>(disk)), movie};
    FramePool pool{{64, 36}, 8};

    void frame(std::uint64_t hostTime) { movie->appendVideo(*pool.take(hostTime)); }

    std::vector<std::uint64_t> frameTimes() {
        std::vector<std::uint64_t> times;
        for (const auto& video : sink.video) times.push_back(video.mediaNanos);
        return times;
    }
};

TEST_F(AudioPipelineMovieTest, TheFirstCycleOfAStretchAnchorsTheMovieClock) {
    pipeline.beginStretch();
    pipeline.add(cycle(10 * secondNs, 4'800, 48'000), 48'000, 1);
    pipeline.add(cycle(10 * secondNs + 100 * millisecond, 4'800, 48'000), 48'000, 1);
    frame(10 * secondNs + onGrid(1));  // dropped if the second cycle had moved the anchor past it
    pipeline.pause();
    frame(10 * secondNs + 250 * millisecond);
    pipeline.beginStretch();
    pipeline.add(cycle(20 * secondNs, 4'800, 48'000), 48'000, 1);  // at sample 9,600: 200 ms
    frame(20 * secondNs + onGrid(1));
    pipeline.finish();
    ASSERT_TRUE(movie->finish());
    EXPECT_EQ(frameTimes(), (std::vector<std::uint64_t>{onGrid(1), onGrid(4)}));
}

TEST_F(AudioPipelineMovieTest, TheMovieTakesNoFrameAfterTheAudioIsFinished) {
    pipeline.beginStretch();
    pipeline.add(cycle(10 * secondNs, 4'800, 48'000), 48'000, 1);
    frame(10 * secondNs);
    pipeline.finish();
    // The screen stops only after the audio: a frame captured within the
    // audio's 100 ms still goes in, one captured after it does not.
    frame(10 * secondNs + onGrid(1));
    frame(10 * secondNs + 120 * millisecond);
    ASSERT_TRUE(movie->finish());
    EXPECT_EQ(frameTimes(), (std::vector<std::uint64_t>{0, onGrid(1)}));
}

TEST_F(AudioPipelineMovieTest, TheMovieGetsExactlyWhatTheEncoderEncodedWithItsTail) {
    // 44.1 kHz, so that the encoder's samples are its resampler's and not the input.
    constexpr double rate = 44'100;
    FailingDisk referenceDisk;
    OggOpusEncoder reference(std::make_unique<FailingSink>(referenceDisk));
    std::vector<float> expected;
    std::int64_t start = 0;
    for (int stretch = 0; stretch < 2; ++stretch) {
        pipeline.beginStretch();
        for (int i = 0; i < 50; ++i, start += 441) {
            const CapturedAudio chunk = cycle((10 + stretch * 20) * secondNs + i * 10 * millisecond, 441, rate, start);
            pipeline.add(chunk, rate, 1);
            const auto encoded = reference.append(chunk.mixed(1), rate);
            expected.insert(expected.end(), encoded.begin(), encoded.end());
        }
        pipeline.pause();
    }
    pipeline.finish();
    const auto tail = reference.finish();
    ASSERT_FALSE(tail.empty()) << "the resampler holds samples back until the end";
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_TRUE(movie->finish());

    EXPECT_EQ(sink.joinedAudio(), expected);
    ASSERT_FALSE(sink.audio.empty());
    EXPECT_EQ(sink.audio.front().position, 0);
    EXPECT_TRUE(sink.audioIsContiguous());
    EXPECT_EQ(sink.audio.back().samples, tail);
}

TEST_F(AudioPipelineMovieTest, AStretchWhoseFirstCycleFailsIsAnchoredByTheNextOne) {
    disk.failAt = disk.written.size();  // the header pages are in; the first audio page fails
    pipeline.beginStretch();
    EXPECT_THROW(pipeline.add(cycle(10 * secondNs, 96'000, 48'000), 48'000, 1), AudioEncodeError);
    disk.failAt = SIZE_MAX;
    pipeline.add(cycle(12 * secondNs, 4'800, 48'000), 48'000, 1);
    frame(12 * secondNs + onGrid(1));  // dropped if the failed cycle had used up the anchor
    pipeline.finish();
    ASSERT_TRUE(movie->finish());
    ASSERT_FALSE(sink.audio.empty());
    const std::uint64_t anchor = std::uint64_t(sink.audio.front().position) * secondNs / 48'000;
    EXPECT_EQ(frameTimes(), (std::vector<std::uint64_t>{anchor + onGrid(1)}));
}

}  // namespace
}  // namespace ruvel
