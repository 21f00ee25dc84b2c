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

constexpr double frameSeconds = 1.0 / DriftCombiner::rate;  // seconds
constexpr double setPoint = double(DriftCombiner::setPoint);

bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// The root mean square of interleaved stereo sound; the simulated tone's is 0.35.
double level(std::span<const float> samples) {
    double sum = 0;
    for (const float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The offset's lowest and highest value, and the underruns, over a stretch of simulated time.
struct Span {
    double low = 1e18;
    double high = -1e18;
    std::uint64_t underruns = 0;
    std::size_t highestFill = 0;
    double quietest = 1e18;  // the lowest level of a take's sound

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
        span.quietest = std::min(span.quietest, level(take.sound));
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

struct DeliveryCase {
    const char* name;
    SimulatedStream microphone;
    SimulatedStream sound;
    std::size_t granted;  // the microphone's fragment as the server grants it; 0: not told
};

class DriftCombinerDeliveries : public testing::TestWithParam<DeliveryCase> {};

// A microphone that hands over seconds at once, as a device with a long
// fragment or latency does: the sound of all that time waits for it, whole,
// and the wait after each delivery settles at the set-point.
TEST_P(DriftCombinerDeliveries, KeepsAllTheSoundBesideAMicrophoneThatDeliversSecondsAtOnce) {
    DriftCombiner combiner;
    combiner.allowDelivery(GetParam().granted);
    SimulatedStreams streams(combiner, GetParam().microphone, GetParam().sound);
    streams.runUntil(60);
    const Span span = watch(combiner, streams, 60, 240);
    EXPECT_EQ(span.underruns, 0u);
    EXPECT_TRUE(span.nearTheSetPoint());
    EXPECT_GT(span.quietest, 0.34);
    EXPECT_LE(span.highestFill, combiner.ceiling());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriftCombinerDeliveries,
    testing::Values(
        DeliveryCase{"twoSecondBursts", {.ppm = 40, .burst = 200}, {.ppm = -60}, 96000},
        // Told nothing, the combiner learns from the first delivery.
        DeliveryCase{"twoSecondBurstsNotGranted", {.ppm = -80, .burst = 200}, {.ppm = 80}, 0},
        DeliveryCase{"halfSecondFragmentsBesideBurstySound",
                     {.ppm = 30, .fragment = 24000},
                     {.ppm = -30, .fragment = 256, .burst = 3},
                     24000}),
    [](const testing::TestParamInfo<DeliveryCase>& row) { return std::string(row.param.name); });

// The sound server hands a delivery of two seconds over in pieces, each with
// the rest of it still to come: the sound of the whole delivery plays from
// the first piece on, with no gap and none of it cut.
TEST(DriftCombiner, ADeliveryTakenInPiecesKeepsItsSound) {
    constexpr std::size_t delivery = 96000;
    constexpr std::size_t piece = 8000;
    DriftCombiner combiner;
    combiner.allowDelivery(delivery);
    test::SimulatedTone tone;
    std::int64_t at = 0;
    for (int fragment = 0; fragment < 210; ++fragment) {
        at += 10'000'000;
        EXPECT_TRUE(combiner.addSound(tone.next(480), at).empty());
    }
    std::vector<float> sound;
    for (std::size_t taken = 0; taken < delivery; taken += piece) {
        const std::vector<float> part = combiner.takeSound(piece, at, delivery - taken - piece);
        sound.insert(sound.end(), part.begin(), part.end());
    }
    EXPECT_EQ(combiner.underruns(), 0u);
    EXPECT_GT(level(sound), 0.34);
    // The resampler's first frames are its filter's start; the rest is the tone throughout.
    for (std::size_t from = 2 * 960; from < sound.size(); from += 2 * 960) {
        ASSERT_GT(level(std::span(sound).subspan(from, std::min<std::size_t>(2 * 960, sound.size() - from))), 0.3)
            << "at frame " << from / 2;
    }
    EXPECT_NEAR(double(combiner.fill()), setPoint, 1);
}

struct DrainCase {
    const char* name;
    double before;         // seconds of sound before the microphone delivers
    std::size_t delivery;  // frames it hands over then; 0: none
    double expected;       // seconds of sound that go on after its last frame
};

class DriftCombinerDrain : public testing::TestWithParam<DrainCase> {};

// When the capture stops, the sound the microphone has not taken goes on
// after its last frame: that of a delivery still to come, or all of it from
// a microphone that never delivered. Sound of the time its last delivery
// covered, whose frames went out with silence, does not.
TEST_P(DriftCombinerDrain, KeepsTheSoundAfterTheMicrophonesLastFrame) {
    DriftCombiner combiner;
    test::SimulatedTone tone;
    std::int64_t at = 0;
    const auto addSeconds = [&](double seconds) {
        for (int fragment = 0; fragment < int(seconds * 100); ++fragment) {
            at += 10'000'000;
            ASSERT_TRUE(combiner.addSound(tone.next(480), at).empty());
        }
    };
    addSeconds(GetParam().before);
    if (GetParam().delivery > 0) combiner.takeSound(GetParam().delivery, at);
    addSeconds(0.5);
    const std::vector<float> rest = combiner.drain();
    // Within the resampler's delay and what its ratio moved.
    EXPECT_NEAR(double(rest.size() / 2) * frameSeconds, GetParam().expected, 0.01);
    EXPECT_GT(level(std::span(rest).subspan(std::min<std::size_t>(rest.size(), 2 * 960))), 0.34);
    EXPECT_EQ(combiner.fill(), 0u);
    EXPECT_TRUE(combiner.drain().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriftCombinerDrain,
    testing::Values(
        // It took the first second and keeps the set-point besides the sound since.
        DrainCase{"playing", 1, 48000 - DriftCombiner::setPoint, 0.5 + setPoint * frameSeconds},
        // Two seconds found less sound than the set-point: theirs went out as silence.
        DrainCase{"soundShorterThanTheSetPoint", 0.01, 96000, 0.5},
        DrainCase{"neverDelivered", 0.25, 0, 0.75}),
    [](const testing::TestParamInfo<DrainCase>& row) { return std::string(row.param.name); });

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

// A microphone that stops: the sound piles up to the ceiling and then goes
// on alone, none of it lost; when the microphone comes back, its frames take
// the sound of their own time.
TEST(DriftCombiner, AStoppedMicrophoneLetsTheSoundGoOnAlone) {
    DriftCombiner combiner;
    test::SimulatedTone tone;
    std::size_t added = 0;
    std::size_t alone = 0;
    std::size_t taken = 0;
    std::size_t highest = 0;
    double quietestAlone = 1e18;
    double quietestAfter = 1e18;
    // Every 10 ms both deliver, but the microphone not from 5 s to 12 s.
    for (int tick = 1; tick <= 2000; ++tick) {
        const std::int64_t at = std::int64_t(tick) * 10'000'000;
        const std::vector<float> out = combiner.addSound(tone.next(480), at);
        added += 480;
        if (!out.empty()) {
            alone += out.size() / 2;
            quietestAlone = std::min(quietestAlone, level(out));
        }
        highest = std::max(highest, combiner.fill());
        if (tick > 500 && tick <= 1200) continue;
        const std::vector<float> sound = combiner.takeSound(480, at);
        taken += 480;
        if (tick > 1300) quietestAfter = std::min(quietestAfter, level(sound));
    }
    EXPECT_EQ(combiner.ceiling(), DriftCombiner::shortestCeiling);
    EXPECT_LE(highest, combiner.ceiling());
    EXPECT_GT(alone, std::size_t(6 * DriftCombiner::rate));
    EXPECT_GT(quietestAlone, 0.34);
    EXPECT_GT(quietestAfter, 0.34);
    // What went neither out alone nor with the microphone: the set-point
    // kept, the resampler's delay, and what the returning microphone found
    // older than its own time (less than the ceiling).
    EXPECT_LT(double(added) - double(alone) - double(taken), double(combiner.ceiling()));
    EXPECT_TRUE(std::abs(combiner.offset() - setPoint) < 0.005 / frameSeconds) << combiner.offset();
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
// the limit and goes on alone past the ceiling: the FIFO never grows past it.
TEST(DriftCombiner, ClockBeyondTheLimitStaysUnderTheCeiling) {
    DriftCombiner combiner;
    SimulatedStreams streams(combiner, {}, {.ppm = 5000});
    std::size_t highest = 0;
    double farthest = 0;
    streams.runUntil(360, [&](const SimulatedStreams::Take&) {
        highest = std::max(highest, combiner.fill());
        farthest = std::max(farthest, std::abs(combiner.ratio() - 1));
    });
    EXPECT_LE(highest, combiner.ceiling() + 480);
    EXPECT_GT(highest, combiner.ceiling() / 2);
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
