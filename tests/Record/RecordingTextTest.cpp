/*
 * Pins the exact wording shown for a recording and the rules that turn numbers and session states
 * into it. Durations and byte counts are formatted by plain functions, while the text of a session
 * is derived from its state and the time passed in, so no test reads a real clock. The last test
 * covers the step after that, where this text, a pending start or the start button is chosen for
 * display.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "Base/ScopeExit.h"
#include "Record/RecordingControls.h"
#include "Record/RecordingText.h"

namespace ruvel {
namespace {

TEST(RecordingText, FixedTexts) {
    EXPECT_EQ(RecordingText::notEnoughSpaceForVideo,
              "A video needs at least 5 GB of free disk space; nothing was recorded");
    EXPECT_EQ(RecordingText::recordedHere, "Recorded on this computer");
    EXPECT_EQ(RecordingText::captureFailed,
              "The microphone and the sound of the computer cannot be recorded; nothing was recorded");
    EXPECT_EQ(RecordingText::title(RecordingMode::audioOnly), "Start recording");
    EXPECT_EQ(RecordingText::title(RecordingMode::screen), "Audio and screen");
    EXPECT_EQ(RecordingText::title(RecordingMode::window), "Audio and window\u2026");
    // The second field means paused, and the title names what the button will do, not the present
    // state.
    EXPECT_EQ((RecordingText{"00:00", true, std::nullopt, false}).pauseTitle(), "Resume");
    EXPECT_EQ((RecordingText{"00:00", false, std::nullopt, false}).pauseTitle(), "Pause");
}

TEST(RecordingText, RefusalOfEachPermission) {
    EXPECT_EQ(RecordingText::refused(CapturePermission::microphone),
              "Ruvel may not use the microphone; allow it in system settings, Privacy & Security, Microphone");
    EXPECT_EQ(RecordingText::refused(CapturePermission::systemAudio),
              "Ruvel may not record the sound of the computer; allow it in system settings, Privacy & Security, "
              "Screen & System Audio Recording");
    EXPECT_EQ(RecordingText::refused(CapturePermission::screen),
              "Ruvel may not record the screen; allow it in system settings, Privacy & Security, Screen & System "
              "Audio Recording");
}

// Time is cut to whole seconds, so one nanosecond short of ten minutes still reads 09:59. Hours
// appear only from 3600 seconds on and are not padded: 3723 seconds are 1 hour, 2 minutes and 3
// seconds. Negative durations read as zero.
TEST(RecordingText, TimePadsMinutesAndSecondsButNotHours) {
    const struct {
        Duration elapsed;
        const char* text;
    } cases[] = {
        {Duration::zero(), "00:00"},          {Duration::of(599, 999'999'999), "09:59"},
        {Duration::seconds(3599), "59:59"},   {Duration::seconds(3600), "1:00:00"},
        {Duration::seconds(3723), "1:02:03"}, {Duration::seconds(36000), "10:00:00"},
        {Duration::nanoseconds(-1), "00:00"}, {Duration::seconds(-4000), "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingText::timeText(c.elapsed), c.text) << c.elapsed.toSeconds();
}

// Units are decimal and a half rounds up, so 500,000 bytes become 1 MB. The switch to gigabytes
// depends on the rounded value: 999,499,999 is still 999 MB, but 999,500,000 would round to 1000
// MB and is written as 1.0 GB. The largest 64-bit value is included because adding half a unit to
// it before dividing would wrap around to almost nothing.
TEST(RecordingText, VideoSizeRoundsToMegabytesThenGigabytes) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "under 1 MB"},         {499'999, "under 1 MB"},     {500'000, "1 MB"},
        {12'000'000, "12 MB"},     {999'499'999, "999 MB"},     {999'500'000, "1.0 GB"},
        {1'500'000'000, "1.5 GB"}, {12'345'678'901, "12.3 GB"}, {UINT64_MAX, "18446744073.7 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingText::videoSize(c.bytes), c.text) << c.bytes;
}

TEST(RecordingText, VideoSizeWritesAPointUnderAnyLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned. The
    // guard below needs the old name to put the locale back for the tests that follow, as the
    // setting belongs to the whole process.
    const std::string saved = previous ? previous : "C";
    const ScopeExit restore([&] { std::setlocale(LC_ALL, saved.c_str()); });
    // German writes a comma as the decimal separator, which number formatting that follows the
    // locale would pick up and turn into "12,3 GB".
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(RecordingText::videoSize(12'345'678'901), "12.3 GB");
}

TEST(RecordingText, OriginAndArchiveLines) {
    EXPECT_EQ(RecordingText::origin(false, 12'000'000), std::nullopt);
    EXPECT_EQ(RecordingText::origin(false, std::nullopt), std::nullopt);
    EXPECT_EQ(RecordingText::origin(true, std::nullopt), "Recorded on this computer");
    EXPECT_EQ(RecordingText::origin(true, 12'000'000), "Recorded on this computer \u00b7 video 12 MB");
    // A video of zero bytes is still a video and gets a size, unlike a missing one. The line for
    // the whole archive, in contrast, is left out when the total is zero.
    EXPECT_EQ(RecordingText::origin(true, 0), "Recorded on this computer \u00b7 video under 1 MB");
    EXPECT_EQ(RecordingText::archiveVideo(0), std::nullopt);
    EXPECT_EQ(RecordingText::archiveVideo(1'500'000'000), "1.5 GB of video");
}

TEST(RecordingText, OfASession) {
    using S = RecordingSession;
    const Timestamp start(1'700'000'000, 0);
    EXPECT_EQ(RecordingText::of(S(), start), std::nullopt);

    S window;
    ASSERT_TRUE(window.start(RecordingMode::window, start));
    // 65.9 seconds are cut to 01:05, not rounded up to 01:06.
    EXPECT_EQ(RecordingText::of(window, start + Duration::of(65, 900'000'000)),
              (RecordingText{"01:05", false, "Window", false}));
    // A clock that went back adds nothing.
    EXPECT_EQ(RecordingText::of(window, start - Duration::seconds(5)),
              (RecordingText{"00:00", false, "Window", false}));

    S screen;
    ASSERT_TRUE(screen.start(RecordingMode::screen, start));
    ASSERT_TRUE(screen.pause(start + Duration::seconds(3723)));
    // Asked long after the pause at 3723 seconds, the text still shows that moment, because paused
    // time does not count.
    EXPECT_EQ(RecordingText::of(screen, start + Duration::seconds(9000)),
              (RecordingText{"1:02:03", true, "Screen", false}));
    // The video can end while the session is paused. Its label then replaces the name of the
    // source, and finishing clears the paused flag and sets the last one without adding the paused
    // stretch to the time.
    ASSERT_TRUE(screen.videoEnded(VideoEnd::lowDiskSpace));
    ASSERT_TRUE(screen.finish(RecordingEnd::stop, start + Duration::seconds(9000)));
    EXPECT_EQ(RecordingText::of(screen, start + Duration::seconds(9999)),
              (RecordingText{"1:02:03", false, "Video ended", true}));

    S audio;
    ASSERT_TRUE(audio.start(RecordingMode::audioOnly, start));
    EXPECT_EQ(RecordingText::of(audio, start + Duration::seconds(1)),
              (RecordingText{"00:01", false, std::nullopt, false}));
}

// A session text outranks both flags, and a pending start outranks the start button. The last
// argument matters only when neither applies, where it is passed on unchanged into the start
// state.
TEST(RecordingControls, TextWinsThenStartingThenStart) {
    const RecordingText text{"00:05", false, "Screen", false};
    using C = RecordingControls;
    EXPECT_EQ(C::of(text, true, false), (C{C::Bar{text}}));
    EXPECT_EQ(C::of(text, false, true), (C{C::Bar{text}}));
    EXPECT_EQ(C::of(std::nullopt, true, true), (C{C::Starting{"Starting the recording\u2026"}}));
    EXPECT_EQ(C::of(std::nullopt, false, true), (C{C::Start{true}}));
    EXPECT_EQ(C::of(std::nullopt, false, false), (C{C::Start{false}}));
}

}  // namespace
}  // namespace ruvel
