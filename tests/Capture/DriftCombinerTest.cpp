#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Support/SimulatedStreams.h"
#include "capture/DriftCombiner.h"

namespace ruvel {
namespace {

using test::SimulatedStream;
using test::SimulatedStreams;

constexpr double frameSeconds = 1.0 / DriftCombiner::rate;  // seconds
constexpr double setPoint = double(DriftCombiner::setPoint);

bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// The offset's lowest and highest value, and the underruns, over a stretch of simulated time.
struct Span {
    double low = 1e18;
    double high = -1e18;
    std::uint64_t underruns = 0;
    std::size_t highestFill = 0;

    // The offset stayed within 5 ms of the set-point.
    testing::AssertionResult nearTheSetPoint() const {
        if (low > setPoint - 0.005 / frameSeconds && high < setPoint + 0.005 / frameSeconds)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "offset from " << low << " to " << high << " frames";
    }
};

Span watch(DriftCombiner& combiner, SimulatedStreams& streams, double from, double until) {
    const std::uint64_t before = combiner.underruns();
    Span span;
    streams.runUntil(until, [&](const SimulatedStreams::Take& take) {
        span.highestFill = std::max(span.highestFill, combiner.fill());
        if (take.seconds < from) return;
        span.low = std::min(span.low, combiner.offset());
        span.high = std::max(span.high, combiner.offset());
    });
    span.underruns = combiner.underruns() - before;
    return span;
}

struct ClockCase {
    const char* name;
    SimulatedStream microphone;
    SimulatedStream sound;
};

class DriftCombinerClocks : public testing::TestWithParam<ClockCase> {};

// Whatever the clocks and the rhythm of delivery, the sound settles at the
// set-point and stays there without running short.
TEST_P(DriftCombinerClocks, HoldsTheSetPointWithoutUnderruns) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, GetParam().microphone, GetParam().sound);
    streams.runUntil(60);
    const Span span = watch(combiner, streams, 60, 240);
    EXPECT_EQ(span.underruns, 0u);
    EXPECT_TRUE(span.nearTheSetPoint());
    EXPECT_LT(span.highestFill, DriftCombiner::setPoint + 2 * 480);
    EXPECT_LE(std::abs(combiner.ratio() - 1), DriftCombiner::maxCorrection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriftCombinerClocks,
    testing::Values(ClockCase{"equal", {}, {}}, ClockCase{"soundFast", {.ppm = -100}, {.ppm = 100}},
                    ClockCase{"microphoneFast", {.ppm = 100}, {.ppm = -100}},
                    // Sound in bursts of three fragments, the microphone in fragments of another size.
                    ClockCase{"bursty", {.ppm = 40, .fragment = 441}, {.ppm = -60, .fragment = 256, .burst = 3}},
                    // A microphone that delivers 125 ms at a time.
                    ClockCase{"longMicrophoneFragments", {.ppm = 80, .fragment = 6000}, {.ppm = -20}}),
    [](const testing::TestParamInfo<ClockCase>& row) { return std::string(row.param.name); });

TEST(DriftCombiner, EqualClocksKeepAConstantOffset) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {}, {});
    streams.runUntil(60);
    const Span span = watch(combiner, streams, 60, 120);
    EXPECT_LT(span.high - span.low, 0.0002 / frameSeconds);
    EXPECT_NEAR(combiner.ratio(), 1.0, 1e-5);
}

TEST(DriftCombiner, GivesSilenceUntilTheSoundReachesTheSetPoint) {
    DriftCombiner combiner;
    EXPECT_TRUE(silent(combiner.takeSound(480, 0)));
    combiner.addSound(std::vector<float>(2 * 480, 0.5f), 10'000'000);
    EXPECT_TRUE(silent(combiner.takeSound(480, 10'000'000)));
    EXPECT_EQ(combiner.underruns(), 0u);
}

// While the microphone stalls the sound piles up, but never past the
// ceiling; when the stalled fragments arrive at once they drain the FIFO,
// which fills to the set-point again.
TEST(DriftCombiner, AMicrophoneStallHoldsTheFifoUnderTheCeiling) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {.stallFrom = 10, .stallUntil = 15}, {});
    streams.runUntil(10);
    std::size_t highest = 0;
    for (double t = 10; t < 15; t += 0.005) {
        streams.runUntil(t);
        highest = std::max(highest, combiner.fill());
    }
    EXPECT_LE(highest, DriftCombiner::ceiling + 480);
    EXPECT_GT(highest, DriftCombiner::ceiling);
    const Span after = watch(combiner, streams, 16, 40);
    EXPECT_EQ(after.underruns, 1u);
    EXPECT_TRUE(after.nearTheSetPoint());
}

TEST(DriftCombiner, ASoundStallGivesSilenceAndNoGrowth) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {}, {.stallFrom = 10, .stallUntil = 11, .backlog = false});
    streams.runUntil(10);
    std::size_t silentTakes = 0;
    streams.runUntil(11, [&](const SimulatedStreams::Take& take) {
        if (take.seconds > 10.05 && silent(take.sound)) ++silentTakes;
    });
    EXPECT_GE(silentTakes, 90u);
    EXPECT_EQ(combiner.underruns(), 1u);
    const Span after = watch(combiner, streams, 11, 20);
    EXPECT_LE(after.highestFill, DriftCombiner::setPoint + 480);
    EXPECT_EQ(after.underruns, 0u);
}

// A delivery of 150 ms more sound than the clock gives (the server held it
// back while the FIFO still had sound) is worked off at the controller's
// limit, and the offset comes back to the set-point.
TEST(DriftCombiner, AJumpOf150MillisecondsReturnsToTheSetPoint) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {.ppm = 30}, {.ppm = -30});
    streams.runUntil(30);
    combiner.addSound(std::vector<float>(2 * 7200, 0.25f), std::int64_t(30e9));
    const Span jumped = watch(combiner, streams, 30, 40);
    EXPECT_GT(jumped.high, setPoint + 0.12 / frameSeconds);
    EXPECT_EQ(jumped.underruns, 0u);
    EXPECT_NEAR(combiner.ratio() - 1, DriftCombiner::maxCorrection, 1e-9);
    const Span settled = watch(combiner, streams, 220, 300);
    EXPECT_EQ(settled.underruns, 0u);
    EXPECT_TRUE(settled.nearTheSetPoint());
}

// Sound the controller cannot follow (a clock 5,000 ppm fast) is held at
// the limit and cut back at the ceiling: the FIFO never grows past it.
TEST(DriftCombiner, ClockBeyondTheLimitIsCutAtTheCeiling) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {}, {.ppm = 5000});
    std::size_t highest = 0;
    double farthest = 0;
    streams.runUntil(120, [&](const SimulatedStreams::Take&) {
        highest = std::max(highest, combiner.fill());
        farthest = std::max(farthest, std::abs(combiner.ratio() - 1));
    });
    EXPECT_LE(highest, DriftCombiner::ceiling + 480);
    EXPECT_GT(highest, DriftCombiner::setPoint * 5);
    EXPECT_LE(farthest, DriftCombiner::maxCorrection);
}

TEST(DriftCombiner, CarriesTheSoundThrough) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {}, {});
    std::vector<float> left;
    streams.runUntil(2, [&](const SimulatedStreams::Take& take) {
        if (take.seconds < 1) return;
        for (std::size_t i = 0; i < take.sound.size(); i += 2) left.push_back(take.sound[i]);
    });
    double sum = 0;
    for (const float s : left) sum += double(s) * s;
    EXPECT_NEAR(std::sqrt(sum / double(left.size())), 0.5 / std::sqrt(2.0), 0.01);
}

}  // namespace
}  // namespace ruvel
