/*
 * Checks the rules for playing a recording that has an audio file and perhaps a video: which file
 * to play, where one takes over from the other, and how positions, skips and times behave at their
 * limits. Playback::media makes the choice from the two lengths, and its result is what fileAt,
 * goesOn and length work on, so those tests build on the first one. Lengths go in as whole
 * milliseconds, while positions are seconds in a double, which is why NaN and infinity come up
 * throughout. No test opens a player or creates a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Status/Playback.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

const fs::path audio = "/archive/2025/03/a/audio.ogg";
const fs::path video = "/archive/2025/03/a/video.mov";
// Comparisons with NaN are false, apart from !=, so a plain range check can let it through; the
// tests give it its own cases.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// For lengths so large that adding the tolerance would wrap round to a small number.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Two units meet here: the skip is in seconds and the tolerance in milliseconds. The rates have
// exact binary values, so comparing them with == is sound.
TEST(PlaybackTest, Constants) {
    EXPECT_EQ(Playback::rates, (std::array<double, 4>{1.0, 1.25, 1.5, 2.0}));
    EXPECT_EQ(Playback::skipSeconds, 15.0);
    EXPECT_EQ(Playback::videoToleranceMs, 3000u);
}

// A video may end up to 3000 ms before the audio and still be chosen: with 10000 ms of audio, 7000
// is accepted and 6999 is not.
TEST(PlaybackTest, TheVideoPlaysUnlessItEndedEarly) {
    const Playback::Media theAudio{audio, false};
    const Playback::Media theVideo{video, true};
    struct Case {
        std::optional<fs::path> audio;
        std::uint64_t audioMs;
        std::optional<fs::path> video;
        std::optional<std::uint64_t> videoMs;
        Playback::Media media;
    };
    // A shorter video goes on with the audio's sound from its end.
    const auto theVideoThen = [](double from, double end) {
        // The sound's bounds are in seconds, although the table's lengths are in milliseconds:
        // 7000 and 10000 become 7 and 10.
        return Playback::Media{video, true, Playback::Sound{audio, from, end}};
    };
    // Without an audio path there is nothing to play, even if a video exists. A video with no path
    // or no known length leaves the audio. One as long as the audio or longer plays without a
    // sound after it.
    const Case cases[] = {
        {audio, 10000, video, 10000, theVideo},
        {audio, 10000, video, 7000, theVideoThen(7, 10)},
        {audio, 29000, video, 28000, theVideoThen(28, 29)},
        {audio, 10000, video, 6999, theAudio},
        {audio, 10000, video, 12000, theVideo},
        {audio, 2000, video, 0, theVideoThen(0, 2)},
        {audio, 3000, video, 0, theVideoThen(0, 3)},
        {audio, 3001, video, 0, theAudio},
        {std::nullopt, 10000, video, 10000, {}},
        {audio, 10000, video, std::nullopt, theAudio},
        {audio, 10000, std::nullopt, 10000, theAudio},
        // The sum with the tolerance would pass the largest value.
        {audio, 10000, video, largest, theVideo},
        {audio, 10000, video, largest - 2999, theVideo},
        {audio, largest, video, largest - 3000, theVideoThen(double(largest - 3000) / 1000, double(largest) / 1000)},
        {audio, largest, video, largest - 3001, theAudio},
    };
    for (const Case& c : cases) {
        // These cases have no names, so the two lengths identify a failing one.
        SCOPED_TRACE(std::to_string(c.audioMs) + " " + (c.videoMs ? std::to_string(*c.videoMs) : "none"));
        EXPECT_EQ(Playback::media(c.audio, c.audioMs, c.video, c.videoMs), c.media);
    }
}

// The video plays up to its end, the audio from there on; a media without
// that sound is its one file throughout.
TEST(PlaybackTest, APositionBelongsToTheVideoOrToTheSoundAfterIt) {
    // The video is 1000 ms short, within the tolerance, so this media carries a sound from 28 to
    // 29 seconds.
    const Playback::Media shortVideo = Playback::media(audio, 29000, video, 28000);
    const Playback::Media wholeVideo = Playback::media(audio, 29000, video, 29000);
    const Playback::Media onlyAudio = Playback::media(audio, 29000, std::nullopt, std::nullopt);
    // The media is held by reference. The array's braces keep the temporary Media{} of the last
    // case alive as long as the array; copying the cases into a vector would leave that reference
    // dangling.
    struct Case {
        const char* name;
        const Playback::Media& media;
        double at;
        std::optional<fs::path> file;
    };
    // The boundary belongs to the audio: 27.999 is still the video, 28 is not. Positions outside
    // the range fall to the nearer file, and NaN to the video. Without a following sound the
    // position plays no part.
    const Case cases[] = {
        {"the start of a short video", shortVideo, 0, video},
        {"just before its end", shortVideo, 27.999, video},
        {"at its end", shortVideo, 28, audio},
        {"in the sound after it", shortVideo, 28.5, audio},
        {"past the sound's end", shortVideo, 40, audio},
        {"before the start", shortVideo, -1, video},
        {"not a number", shortVideo, notANumber, video},
        {"a whole video at its end", wholeVideo, 29, video},
        {"the audio alone", onlyAudio, 28.5, audio},
        {"nothing to play", Playback::Media{}, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Playback::fileAt(c.media, c.at), c.file);
    }
}

// Only the end of a video with a sound after it goes on, from the video's end
// or from where the video really ended when later.
TEST(PlaybackTest, TheSoundGoesOnWhereTheVideoEnded) {
    const Playback::Media shortVideo = Playback::media(audio, 29000, video, 28000);
    // Here the media is a copy, so the temporaries returned by media() in the table may go. The
    // file in ended is the one that just finished, and at is where it did.
    struct Case {
        const char* name;
        Playback::Media media;
        fs::path ended;
        double at;
        std::optional<double> goesOn;
    };
    // The result is the later of the planned end and the real one: 28.04 is kept so that nothing
    // is heard twice, and 27.96 becomes 28, where the sound begins. With NaN the planned end is
    // used.
    const Case cases[] = {
        {"at the video's end", shortVideo, video, 28, 28},
        {"a video that ran a little longer", shortVideo, video, 28.04, 28.04},
        {"a video that stopped a little short", shortVideo, video, 27.96, 28},
        {"an end without a position", shortVideo, video, notANumber, 28},
        {"the audio after it", shortVideo, audio, 29, std::nullopt},
        {"a whole video", Playback::media(audio, 29000, video, 29000), video, 29, std::nullopt},
        {"the audio alone", Playback::media(audio, 29000, std::nullopt, std::nullopt), audio, 29, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Playback::goesOn(c.media, c.ended, c.at), c.goesOn);
    }
}

// The second argument is the length the player reports for the loaded file. The larger of it and
// the sound's end is shown, so the length doesn't drop below 29 while the 28 second video plays.
// Without a following sound the player's value stands, even 28.96 for audio listed as 29000 ms.
TEST(PlaybackTest, TheLengthShownIsTheSoundsWhenItGoesFurther) {
    const Playback::Media shortVideo = Playback::media(audio, 29000, video, 28000);
    EXPECT_EQ(Playback::length(shortVideo, 28.0), 29.0);
    EXPECT_EQ(Playback::length(shortVideo, 29.04), 29.04) << "the audio file's own, a little longer";
    EXPECT_EQ(Playback::length(Playback::media(audio, 29000, video, 29500), 29.5), 29.5);
    EXPECT_EQ(Playback::length(Playback::media(audio, 29000, std::nullopt, std::nullopt), 28.96), 28.96);
}

TEST(PlaybackTest, SkipsStayWithinTheDuration) {
    struct Case {
        double from, by, duration, result;
    };
    // The sum is held between 0 and the duration: 50 + 15 gives 60, and 10 - 15 gives 0. A
    // duration that is not finite or not above zero gives 0. So does a start that is not finite:
    // infinity goes to 0 and not to the end.
    const Case cases[] = {
        {10, -15, 60, 0},  {50, 15, 60, 60},        {20, 15, 60, 35}, {20, -15, 60, 5},        {20, 15, notANumber, 0},
        {20, 15, 0, 0},    {20, 15, -5, 0},         {20, 15, inf, 0}, {notANumber, 15, 60, 0}, {inf, -15, 60, 0},
        {-inf, 15, 60, 0}, {20, notANumber, 60, 0}, {0, 0, 60, 0},    {-30, 15, 60, 0},        {60, 15, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.by) + " " + std::to_string(c.duration));
        EXPECT_EQ(Playback::skip(c.from, c.by, c.duration), c.result);
    }
}

// The ids go up in tens so that they differ from the indexes after the first; a function returning
// the index would fail. The turns keep the order given, even when the starts do not rise.
std::vector<Transcript::Turn> startingAt(const std::vector<double>& starts) {
    std::vector<Transcript::Turn> turns;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto id = static_cast<std::int64_t>(i) * 10;
        turns.push_back(Transcript::Turn{id, {id, id + 1}, "speaker_0", "Speaker 1", starts[i], "Words"});
    }
    return turns;
}

// The result is the turn's id. A turn is active from its exact start, 0.4 included, until the next
// one starts, and the last has no end. Before the first start there is none.
TEST(PlaybackTest, TheActiveTurnIsTheLastThatStarted) {
    const auto late = startingAt({0.4, 5, 9});
    EXPECT_EQ(Playback::activeTurn(0, late), std::nullopt);
    EXPECT_EQ(Playback::activeTurn(0.4, late), 0);
    EXPECT_EQ(Playback::activeTurn(4.99, late), 0);
    EXPECT_EQ(Playback::activeTurn(5, late), 10);
    EXPECT_EQ(Playback::activeTurn(1e12, late), 20);
    EXPECT_EQ(Playback::activeTurn(inf, late), 20);
    EXPECT_EQ(Playback::activeTurn(notANumber, late), std::nullopt);
    EXPECT_EQ(Playback::activeTurn(3, {}), std::nullopt);

    // The turn starting at 5 goes backwards and is never active.
    const auto backwards = startingAt({0, 10, 5, 20});
    // At 12 the turn starting at 5 has begun as well and comes later in the list, but the answer
    // stays id 10. At 7 it is skipped again, leaving id 0.
    EXPECT_EQ(Playback::activeTurn(12, backwards), 10);
    EXPECT_EQ(Playback::activeTurn(7, backwards), 0);
    EXPECT_EQ(Playback::activeTurn(25, backwards), 30);
}

// The chosen file comes first and the loaded one second, then the position and whether it is
// playing. With nothing loaded, the new file starts at 0 and paused, whatever the last two say.
TEST(PlaybackTest, ThePlayerFollowsTheChosenFile) {
    EXPECT_EQ(Playback::follow(std::nullopt, std::nullopt, 3, true), Playback::Follow::stop());
    EXPECT_EQ(Playback::follow(std::nullopt, audio, 3, true), Playback::Follow::stop());
    EXPECT_EQ(Playback::follow(audio, std::nullopt, 3, true), Playback::Follow::load(audio, 0, false));
    EXPECT_EQ(Playback::follow(audio, audio, 3, true), Playback::Follow::keep());
    // Another spelling of the same path must not reload the file, since that would interrupt
    // playback.
    EXPECT_EQ(Playback::follow(audio, fs::path("/archive/2025/./03/b/../a//audio.ogg"), 3, true),
              Playback::Follow::keep());
    // A change between the two files carries over the position and the playing state.
    EXPECT_EQ(Playback::follow(video, audio, 42.5, true), Playback::Follow::load(video, 42.5, true));
    EXPECT_EQ(Playback::follow(audio, video, 42.5, false), Playback::Follow::load(audio, 42.5, false));
}

// Fractions of a second are cut off, not rounded, so 3599.99 stays 59:59. The hours appear from
// 3600 on and may grow past two digits. Negative and non-finite values read as zero.
TEST(PlaybackTest, TimesReadAsMinutesUnderAnHour) {
    const std::pair<double, const char*> cases[] = {
        {-3, "00:00"},      {0, "00:00"},       {notANumber, "00:00"}, {inf, "00:00"},
        {-inf, "00:00"},    {5.9, "00:05"},     {754, "12:34"},        {3599.99, "59:59"},
        {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(Playback::time(seconds), text);
    }
    // Each side chooses its own form: 65 seconds shows no hours although the total, 3600 + 60 +
    // 40, does.
    EXPECT_EQ(Playback::clock(65, 3700), "01:05 / 01:01:40");
    EXPECT_EQ(Playback::clock(notANumber, notANumber), "00:00 / 00:00");
}

}  // namespace
}  // namespace ruvel
