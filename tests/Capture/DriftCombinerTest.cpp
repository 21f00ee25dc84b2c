#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "Support/SimulatedStreams.h"
#include "capture/DriftCombiner.h"

namespace ruvel {
namespace {

using test::SimulatedStream;
using test::SimulatedStreams;

constexpr std::size_t edge = 480;  // frames on either side of a frame judged: the resampler's filter rings there

// Where one stream's frames stand on the timeline between two of its times.
struct Placement {
    double worst = 0;    // seconds: the farthest a frame stands from where it was captured
    double silence = 0;  // seconds without the stream's frames
    int silences = 0;    // separate stretches of them, of a millisecond or more
    double worstAt = 0;  // seconds into the timeline
};

Placement placement(const std::vector<float>& track, std::size_t channels, double from, double until) {
    const auto frames = track.size() / channels;
    const auto code = [&](std::size_t frame) { return frame < frames ? track[frame * channels] : 0.0f; };
    // A frame is judged where the time code runs on smoothly on either side:
    // not where the stream starts or ends, nor where its code wraps.
    const auto smooth = [&](std::size_t frame) {
        if (frame < edge || code(frame - edge) < 1 || code(frame + edge) < 1) return false;
        const double step = double(code(frame + edge)) - double(code(frame - edge));
        return std::abs(step - 2.0 * edge / DriftCombiner::rate) < 0.001;
    };
    Placement found;
    const auto first = std::size_t(std::max(0.0, (from - SimulatedStreams::start) * DriftCombiner::rate));
    const auto last = std::min(frames, std::size_t((until - SimulatedStreams::start) * DriftCombiner::rate));
    std::size_t silent = 0;  // frames of the current silent stretch
    for (std::size_t k = first; k < last; ++k) {
        if (code(k) < 0.5f) {
            // Shorter, it is the resampler's onset at the start.
            if (++silent == std::size_t(DriftCombiner::rate / 1000)) ++found.silences;
            found.silence += 1 / DriftCombiner::rate;
            continue;
        }
        silent = 0;
        if (!smooth(k)) continue;
        const double off = std::abs(test::timeCodeOffset(code(k), test::timeOfFrame(SimulatedStreams::start, k)));
        if (off > found.worst) {
            found.worst = off;
            found.worstAt = double(k) / DriftCombiner::rate;
        }
    }
    return found;
}

struct PlacementCase {
    const char* name;
    SimulatedStream microphone;
    SimulatedStream sound;
    test::SimulatedReading reading;
    double microphoneSilence;  // seconds the microphone gave nothing, from the start to the stop
    double soundSilence;
};

class DriftCombinerPlacement : public testing::TestWithParam<PlacementCase> {};

// Whatever the clocks, the rhythm of delivery, stalls and late reads, every
// frame of both streams stands where it was captured, within 2 ms once the
// streams flow (a stall's end included), the timeline runs from the start to
// the stop without a break, and each stream is silent exactly as long as it
// gave nothing, in one stretch: none of its sound is cut and none is
// inserted, and no hole of a fragment or two hides in the tolerance.
TEST_P(DriftCombinerPlacement, PutsEveryFrameWhereItWasCaptured) {
    constexpr double stop = SimulatedStreams::start + 60;
    SimulatedStreams streams(GetParam().microphone, GetParam().sound, GetParam().reading);
    streams.runUntil(stop);
    streams.finish(stop);

    EXPECT_TRUE(streams.contiguous());
    EXPECT_EQ(streams.microphone().size(), std::size_t((stop - SimulatedStreams::start) * DriftCombiner::rate));
    const Placement microphone = placement(streams.microphone(), 1, 0, stop);
    const Placement sound = placement(streams.sound(), 2, 0, stop);
    EXPECT_LT(microphone.worst, 0.002) << "at " << microphone.worstAt << " s";
    EXPECT_LT(sound.worst, 0.002) << "at " << sound.worstAt << " s";
    // Within a fragment and the resampler's ringing at either edge.
    EXPECT_NEAR(microphone.silence, GetParam().microphoneSilence, 0.02);
    EXPECT_NEAR(sound.silence, GetParam().soundSilence, 0.02);
    EXPECT_EQ(microphone.silences, GetParam().microphoneSilence > 0 ? 1 : 0);
    EXPECT_EQ(sound.silences, GetParam().soundSilence > 0 ? 1 : 0);
}

// Each row simulates a minute of both streams, several minutes of an
// instrumented build's time: two groups, so that each runs as a test of its
// own and neither nears the run's time limit on a busy machine.
const auto rowName = [](const testing::TestParamInfo<PlacementCase>& row) { return std::string(row.param.name); };

// Clocks, rhythms and the first deliveries.
INSTANTIATE_TEST_SUITE_P(
    Starts, DriftCombinerPlacement,
    testing::Values(
        PlacementCase{"equalClocks", {}, {}, {}, 0, 0},
        PlacementCase{"microphoneFast", {.ppm = 100}, {.ppm = -100}, {}, 0, 0},
        PlacementCase{"soundFast", {.ppm = -300}, {.ppm = 300}, {}, 0, 0},
        // Sound in bursts of three fragments, the microphone in fragments of another size.
        PlacementCase{"burstySound", {.ppm = 40, .fragment = 441}, {.ppm = -60, .fragment = 256, .burst = 3}, {}, 0, 0},
        // Two seconds at a time, the first as the capture starts.
        PlacementCase{"twoSecondBursts", {.ppm = 40, .burst = 200}, {.ppm = -60}, {}, 0, 0},
        // The first delivery comes a second late with all it captured since the start, or only what came after.
        PlacementCase{"lateFirstDelivery", {.stallFrom = 0, .stallUntil = 2}, {}, {}, 0, 0},
        PlacementCase{"lateFirstDeliveryFromThen", {.stallFrom = 0, .stallUntil = 2, .backlog = false}, {}, {}, 1, 0},
        // Told 300 ms early at first, then right: the first fragment, told before the start, is lost.
        PlacementCase{"misdatedFirstDelivery", {.misdated = 0.3}, {}, {}, 0.01, 0},
        // The computer's sound first delivers 1.8 s in, with only what came
        // after, as a sink that had rendered that far ahead hands it over.
        PlacementCase{"soundFirstDeliversLateBesideTwoSecondBursts",
                      {.ppm = 40, .burst = 200},
                      {.ppm = -60, .stallFrom = 0, .stallUntil = SimulatedStreams::start + 1.8, .backlog = false},
                      {},
                      0,
                      1.8}),
    rowName);

// Stalls, a loaded machine and late deliveries while the streams run.
INSTANTIATE_TEST_SUITE_P(
    Runs, DriftCombinerPlacement,
    testing::Values(
        PlacementCase{"microphoneStallsForSixTenths", {.stallFrom = 30, .stallUntil = 30.6, .backlog = false}, {}, {}, 0.6,
                      0},
        PlacementCase{"microphoneStallsForFourSeconds", {.stallFrom = 30, .stallUntil = 34, .backlog = false}, {}, {}, 4,
                      0},
        // Its last delivery before the stall came at 29 s.
        PlacementCase{"burstingMicrophoneStalls",
                      {.burst = 200, .stallFrom = 29.005, .stallUntil = 34, .backlog = false},
                      {},
                      {},
                      5,
                      0},
        PlacementCase{"soundStalls", {}, {.stallFrom = 30, .stallUntil = 31, .backlog = false}, {}, 0, 1},
        // Past any wait: both are silent as long, and what follows is not late.
        PlacementCase{"bothStall",
                      {.ppm = 50, .stallFrom = 30, .stallUntil = 55, .backlog = false},
                      {.ppm = -50, .stallFrom = 30, .stallUntil = 55, .backlog = false},
                      {},
                      25,
                      25},
        // The reading thread is kept from running for 0.4 s every 12 s: longer
        // than the streams were seen to hold their frames back since the last time.
        PlacementCase{"loadedMachine", {.ppm = 80}, {.ppm = -80, .burst = 2}, {.busyEvery = 12, .busyFor = 0.4}, 0, 0},
        // Each delivery reaches the reader up to 50 ms late, the two streams'
        // by amounts of their own: the sound often after the microphone's of the same time.
        PlacementCase{"deliveriesComeLate", {.ppm = 80, .lateBy = 0.05}, {.ppm = -80, .lateBy = 0.05}, {}, 0, 0},
        PlacementCase{"soundComesLateBesideTwoSecondBursts",
                      {.ppm = 40, .burst = 200},
                      {.ppm = -60, .fragment = 256, .burst = 3, .lateBy = 0.05},
                      {},
                      0,
                      0}),
    rowName);

// What a delivery holds back is learnt from the recent ones only: one late
// delivery at the start no longer lets the other stream wait as long a
// minute later, and a microphone that stalls then is given silence at once.
TEST(DriftCombiner, ForgetsALateDeliveryAfterAWhile) {
    SimulatedStreams streams({.stallFrom = 0, .stallUntil = 2.5}, {});
    streams.runUntil(3);
    EXPECT_GT(streams.combiner().microphone().wait(), 2'000'000'000);
    streams.runUntil(60);
    // A second beyond its 10-ms deliveries.
    EXPECT_LT(streams.combiner().microphone().wait(), 1'100'000'000);
}

// The stop waits for the microphone's delivery due: a microphone that hands
// over two seconds at once holds the last of them when the capture stops.
TEST(DriftCombiner, ReachesTheStopOnceTheDeliveryDueCameOrCanNoLonger) {
    constexpr double stop = SimulatedStreams::start + 9;  // a second into the fifth burst
    SimulatedStreams streams({.burst = 200}, {});
    streams.runUntil(stop);
    const DriftCombiner& combiner = streams.combiner();
    EXPECT_FALSE(combiner.reaches(SimulatedStreams::nanos(stop), SimulatedStreams::nanos(stop)));
    // Past what the microphone was seen to hold back, it will no longer come.
    EXPECT_TRUE(combiner.reaches(SimulatedStreams::nanos(stop), SimulatedStreams::nanos(stop + 3.2)));
    streams.runUntil(stop + 1.05);
    EXPECT_TRUE(combiner.reaches(SimulatedStreams::nanos(stop), SimulatedStreams::nanos(stop + 1.05)));
    EXPECT_LT(placement(streams.microphone(), 1, 0, stop).silence, 0.001);
}

// A stream that runs far faster than the controller can follow still lands
// where it was captured, moving there at each jump, and memory stays bounded.
TEST(DriftCombiner, AClockBeyondTheLimitJumpsBackToItsTime) {
    SimulatedStreams streams({}, {.ppm = 5000});
    streams.runUntil(SimulatedStreams::start + 120);
    const Placement sound = placement(streams.sound(), 2, SimulatedStreams::start, SimulatedStreams::start + 120);
    EXPECT_LT(sound.worst, DriftCombiner::jump / DriftCombiner::rate + 0.002);
    EXPECT_LE(std::abs(streams.combiner().sound().ratio() - 1), DriftCombiner::maxCorrection);
}

// The tone passes through the resampler at its level.
TEST(DriftCombiner, CarriesTheSoundThrough) {
    DriftCombiner combiner(1, 0);
    std::vector<float> tone(2 * 480);
    std::vector<float> kept;
    for (int fragment = 0; fragment < 200; ++fragment) {
        for (std::size_t i = 0; i < 480; ++i) {
            tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * double(fragment * 480 + i) / 48));
        }
        const std::int64_t at = std::int64_t(fragment) * 10'000'000;
        combiner.sound().add(tone, at, at + 10'000'000);
        combiner.microphone().add(std::vector<float>(480, 0.1f), at, at + 10'000'000);
        if (auto cycle = combiner.take(at + 10'000'000)) kept.insert(kept.end(), cycle->sound.begin(), cycle->sound.end());
    }
    ASSERT_GT(kept.size(), std::size_t(2 * DriftCombiner::rate));
    double sum = 0;
    const std::span<const float> settled = std::span(kept).subspan(std::size_t(2 * 0.5 * DriftCombiner::rate));
    for (const float s : settled) sum += double(s) * s;
    EXPECT_NEAR(std::sqrt(sum / double(settled.size())), 0.5 / std::sqrt(2.0), 0.01);
}

}  // namespace
}  // namespace ruvel
