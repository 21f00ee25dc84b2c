#include <gtest/gtest.h>

#include "Record/MediaClock.h"

namespace ruvel {
namespace {

TEST(MediaClock, PlacesHostTimesInTheStretchesOnly) {
    MediaClock clock(48'000);
    EXPECT_EQ(clock.mediaNanos(5'500'000'000), std::nullopt);  // no stretch yet
    clock.beginStretch(5'000'000'000, 48'000);
    EXPECT_EQ(clock.mediaNanos(5'500'000'000), 1'500'000'000u);
    EXPECT_EQ(clock.mediaNanos(5'000'000'000), 1'000'000'000u);
    EXPECT_EQ(clock.mediaNanos(4'999'999'999), std::nullopt);

    // Its audio ended a second after it began: a frame captured before that still has its place.
    clock.pause(96'000);
    EXPECT_EQ(clock.mediaNanos(5'500'000'000), 1'500'000'000u);
    EXPECT_EQ(clock.mediaNanos(5'999'999'999), 1'999'999'999u);
    EXPECT_EQ(clock.mediaNanos(6'000'000'000), std::nullopt);
    EXPECT_EQ(clock.mediaNanos(4'999'999'999), std::nullopt);
    EXPECT_EQ(clock.mediaNanos(UINT64_MAX), std::nullopt);

    clock.beginStretch(10'000'000'000, 96'000);
    EXPECT_EQ(clock.mediaNanos(10'250'000'000), 2'250'000'000u);
    EXPECT_EQ(clock.mediaNanos(5'500'000'000), 1'500'000'000u);
    EXPECT_EQ(clock.mediaNanos(7'000'000'000), std::nullopt);  // between the two

    // A stretch begun without a pause ends the running one where the new one starts; only the latest ended one counts.
    clock.beginStretch(20'000'000'000, 120'000);
    EXPECT_EQ(clock.mediaNanos(10'250'000'000), 2'250'000'000u);
    EXPECT_EQ(clock.mediaNanos(10'500'000'000), std::nullopt);
    EXPECT_EQ(clock.mediaNanos(5'500'000'000), std::nullopt);
}

// The capture stopped before its last audio came: host times up to the stop
// keep their place, later ones have none, and the audio's end no longer moves it.
TEST(MediaClock, EndsAStretchWhereItsCaptureStopped) {
    MediaClock clock(48'000);
    clock.beginStretch(5'000'000'000, 48'000);
    clock.end(5'500'000'000);
    EXPECT_EQ(clock.mediaNanos(5'499'999'999), 1'499'999'999u);
    EXPECT_EQ(clock.mediaNanos(5'500'000'000), std::nullopt);
    clock.pause(96'000);
    EXPECT_EQ(clock.mediaNanos(5'700'000'000), std::nullopt);
    // A stop before the stretch's start ends it there.
    clock.beginStretch(10'000'000'000, 96'000);
    clock.end(9'000'000'000);
    EXPECT_EQ(clock.ended, (MediaClock::Ended{{10'000'000'000, 2'000'000'000}, 2'000'000'000}));
}

// Its audio comes after the stop, as late as the slower stream: it places
// host times only up to the stop.
TEST(MediaClock, AStretchWhoseCaptureStoppedBeforeItsAudioCameEndsAtTheStop) {
    MediaClock clock(48'000);
    clock.end(6'000'000'000);  // none running
    EXPECT_EQ(clock.ended, std::nullopt);
    clock.beginStretch(5'000'000'000, 48'000);
    EXPECT_EQ(clock.stretch, std::nullopt);
    EXPECT_EQ(clock.mediaNanos(5'999'999'999), 1'999'999'999u);
    EXPECT_EQ(clock.mediaNanos(6'000'000'000), std::nullopt);
    // Its pause ends it, and the next capture's audio begins a stretch that runs.
    clock.pause(96'000);
    clock.beginStretch(10'000'000'000, 96'000);
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{10'000'000'000, 2'000'000'000}));
}

// A capture that resumes places the frames captured from then on where the
// stop ended the stretch before, while the audio of the capture before still
// comes, and from where that audio ended once it has; its own first audio
// then ties the stretch to the time it was captured at, and the audio of a
// capture already left behind ties nothing.
TEST(MediaClock, AResumedCaptureIsPlacedWhereTheStopEndedTheStretchBefore) {
    MediaClock clock(48'000);
    clock.beginStretch(5'000'000'000, 0);
    clock.end(8'000'000'000);
    clock.resume(9'000'000'000);
    EXPECT_EQ(clock.mediaNanos(9'500'000'000), 3'500'000'000u);
    EXPECT_EQ(clock.mediaNanos(8'500'000'000), std::nullopt);
    clock.pause(144'000 - 480);  // the audio of the capture before ends
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{9'000'000'000, 2'990'000'000}));
    clock.beginStretch(9'020'000'000, 144'000 - 480);
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{9'020'000'000, 2'990'000'000}));
    EXPECT_EQ(clock.ended, (MediaClock::Ended{{9'000'000'000, 2'990'000'000}, 2'990'000'000}));

    // Paused and resumed again before that capture's audio came.
    clock.end(10'000'000'000);
    clock.resume(12'000'000'000);
    clock.end(13'000'000'000);
    clock.resume(15'000'000'000);
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{15'000'000'000, 4'970'000'000}));
    clock.pause(192'000);
    clock.beginStretch(12'010'000'000, 192'000);  // of the capture left behind
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{15'000'000'000, 4'970'000'000}));
    clock.pause(240'000);
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{15'000'000'000, 5'000'000'000}));
    EXPECT_EQ(clock.mediaNanos(15'100'000'000), 5'100'000'000u);
    clock.beginStretch(15'000'000'000, 240'000);
    EXPECT_EQ(clock.stretch, (MediaClock::Stretch{15'000'000'000, 5'000'000'000}));
}

// The capture before gives its audio up to a while after its stop was asked,
// and the capture that resumes gives its own from when its making began: a
// frame captured after the resume stands where that audio places it, whether
// the audio before ended before the resume or after it, over several pauses.
TEST(MediaClock, AResumedCapturesFramesStandWhereItsAudioPlacesThem) {
    struct Case {
        const char* name;
        bool audioEndsFirst;  // before the resume
    };
    for (const Case c : {Case{"the audio before ends first", true}, Case{"the resume comes first", false}}) {
        SCOPED_TRACE(c.name);
        MediaClock clock(48'000);
        clock.beginStretch(1'000'000'000, 0);
        std::uint64_t began = 1'000'000'000;
        std::int64_t frames = 0;
        for (int pause = 0; pause < 4; ++pause) {
            const std::uint64_t asked = began + 2'000'000'000;
            frames += 97'440;  // 2.03 s: 30 ms past the stop asked
            const std::uint64_t startedAt = asked + 500'000'000;
            clock.end(asked);
            if (c.audioEndsFirst) clock.pause(frames);
            clock.resume(startedAt);
            if (!c.audioEndsFirst) clock.pause(frames);
            const std::uint64_t frame = startedAt + 50'000'000;
            const std::optional<std::uint64_t> placed = clock.mediaNanos(frame);
            clock.beginStretch(startedAt, frames);
            EXPECT_EQ(placed, clock.mediaNanos(frame)) << "pause " << pause;
            began = startedAt;
        }
    }
}

TEST(MediaClock, StartsAStretchAtTheSamplePosition) {
    constexpr std::int64_t hour = 3'600LL * 48'000;
    struct Case {
        std::int64_t frames;
        std::uint64_t mediaNanos;
    };
    const Case cases[] = {
        {0, 0},
        {1, 20'833},
        {-5, 0},
        {48'000, 1'000'000'000},
        {96'000 + 4'800, 2'100'000'000},
        // Past 106 hours the product with 10^9 no longer fits 64 bits.
        {300 * hour, 1'080'000'000'000'000},
        {300 * hour + 1, 1'080'000'000'020'833},
        {300 * hour + 47'999, 1'080'000'999'979'166},
    };
    for (const auto& c : cases) {
        MediaClock clock(48'000);
        clock.beginStretch(7, c.frames);
        EXPECT_EQ(clock.stretch, (MediaClock::Stretch{7, c.mediaNanos})) << c.frames;
    }
}

}  // namespace
}  // namespace ruvel
