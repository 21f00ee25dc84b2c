/*
 * Checks the rules of a recording session as a plain value: which operations each state accepts,
 * how recorded time adds up, how capture events turn into reactions, and whether the movie is kept
 * at the end. Small helpers bring a session into a given state through its own operations, and the
 * table tests then apply one operation or event to a copy and compare the whole session or the
 * answer. Times are passed in as fixed values, so results don't depend on a clock. The last tests
 * cover the free space limits and the text form of the recording mode.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Record/RecordingSession.h"
#include "Record/VideoSpace.h"

namespace ruvel {
namespace {

using Session = RecordingSession;
using R = CaptureReaction;
const Timestamp t0(1'700'000'000, 0);

// Transitions take their time from the caller, so the tests can name moments as whole seconds
// after one fixed origin, and also out of order.
Timestamp at(std::int64_t seconds) { return t0 + Duration::seconds(seconds); }

// A session in each state, with a recorded time and stretch that show whether an operation touched them.
Session recording(RecordingMode mode = RecordingMode::screen) {
    Session session;
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // don't compile in a function that returns one.
    EXPECT_TRUE(session.start(mode, at(0)));
    return session;
}
// Holds 30 s recorded and no running stretch, so an operation at 100 s that wrongly counted the
// pause would show 100 s instead of 30 s.
Session paused() {
    Session session = recording();
    EXPECT_TRUE(session.pause(at(30)));
    return session;
}
// Its end reason is sleep and its recorded time 20 s, both unlike what the table's finish at 100 s
// with the stop reason would write, so a refused operation that still changed something is
// noticed.
Session finishing() {
    Session session = recording();
    EXPECT_TRUE(session.finish(RecordingEnd::sleep, at(20)));
    return session;
}
// Takes the session by value and sets the video part directly, past videoEnded, which refuses a
// finishing session. This is how a finishing session with an ended video can be built.
Session withVideo(Session session, std::optional<Session::Video> video) {
    session.video = video;
    return session;
}

TEST(RecordingSession, ANewSessionIsIdleAndAResetOneIsNew) {
    const Session fresh;
    EXPECT_EQ(fresh.state, Session::State(Session::Idle{}));
    EXPECT_EQ(fresh.mode, RecordingMode::audioOnly);
    EXPECT_EQ(fresh.video, std::nullopt);
    EXPECT_EQ(fresh.recorded, Duration::zero());
    EXPECT_EQ(fresh.since, std::nullopt);
    EXPECT_FALSE(fresh.isActive());
    // A paused screen recording differs from a new session in state, mode, video and recorded
    // time, so the comparison after the reset covers all of these.
    Session used = paused();
    used.reset();
    EXPECT_EQ(used, fresh);
}

// Crosses the operations with idle, recording, paused and finishing. The expected sessions are
// written out in field order: state, mode, video, recorded time, start of the running stretch.
TEST(RecordingSession, EveryTransitionInEveryState) {
    struct Case {
        const char* name;
        Session before;
        std::function<bool(Session&)> operation;
        bool done;
        // Left empty for refused operations, where the session is compared with `before` instead.
        Session after;  // when done
    };
    // Window mode differs from the helpers' screen mode, so a refused start that still overwrote
    // the mode would fail the comparison.
    const auto start = [](Session& s) { return s.start(RecordingMode::window, at(100)); };
    const auto pause = [](Session& s) { return s.pause(at(100)); };
    const auto resume = [](Session& s) { return s.resume(at(100)); };
    const auto finish = [](Session& s) { return s.finish(RecordingEnd::stop, at(100)); };
    const auto videoEnded = [](Session& s) { return s.videoEnded(VideoEnd::sourceGone); };
    const Session idle;
    // Ended for another reason than the one videoEnded passes below, so the case shows that the
    // first reason stays.
    const Session ended = withVideo(recording(), Session::Ended{VideoEnd::lowDiskSpace});
    const Session audioOnly = recording(RecordingMode::audioOnly);

    const std::vector<Case> cases{
        {"start idle", idle, start, true,
         Session{Session::Recording{}, RecordingMode::window, Session::Running{}, Duration::zero(), at(100)}},
        {"start recording", recording(), start, false, {}},
        {"start paused", paused(), start, false, {}},
        {"start finishing", finishing(), start, false, {}},
        {"pause idle", idle, pause, false, {}},
        {"pause recording", recording(), pause, true,
         Session{Session::Paused{}, RecordingMode::screen, Session::Running{}, Duration::seconds(100), std::nullopt}},
        {"pause paused", paused(), pause, false, {}},
        {"pause finishing", finishing(), pause, false, {}},
        {"resume idle", idle, resume, false, {}},
        {"resume recording", recording(), resume, false, {}},
        {"resume paused", paused(), resume, true,
         Session{Session::Recording{}, RecordingMode::screen, Session::Running{}, Duration::seconds(30), at(100)}},
        {"resume finishing", finishing(), resume, false, {}},
        {"finish idle", idle, finish, false, {}},
        {"finish recording", recording(), finish, true,
         Session{Session::Finishing{RecordingEnd::stop}, RecordingMode::screen, Session::Running{},
                 Duration::seconds(100), std::nullopt}},
        {"finish paused", paused(), finish, true,
         Session{Session::Finishing{RecordingEnd::stop}, RecordingMode::screen, Session::Running{},
                 Duration::seconds(30), std::nullopt}},
        {"finish finishing", finishing(), finish, false, {}},
        {"video ends idle", idle, videoEnded, false, {}},
        {"video ends recording", recording(), videoEnded, true,
         withVideo(recording(), Session::Ended{VideoEnd::sourceGone})},
        {"video ends paused", paused(), videoEnded, true, withVideo(paused(), Session::Ended{VideoEnd::sourceGone})},
        {"video ends finishing", finishing(), videoEnded, false, {}},
        {"video ends again", ended, videoEnded, false, {}},
        {"video ends without video", audioOnly, videoEnded, false, {}},
    };
    for (const Case& c : cases) {
        // Works on a copy, because `before` is needed unchanged to prove that a refused operation
        // leaves each compared field alone.
        Session session = c.before;
        EXPECT_EQ(c.operation(session), c.done) << c.name;
        EXPECT_EQ(session, c.done ? c.after : c.before) << c.name;
    }
}

TEST(RecordingSession, AudioOnlyHasNoVideoPart) {
    EXPECT_EQ(recording(RecordingMode::audioOnly).video, std::nullopt);
    EXPECT_EQ(recording(RecordingMode::screen).video, Session::Video(Session::Running{}));
}

TEST(RecordingSession, ElapsedAddsTheStretchesAndNeverGoesBack) {
    Session session;
    const Timestamp ten(1'714'557'600, 0);  // 10:00:00
    ASSERT_TRUE(session.start(RecordingMode::audioOnly, ten));
    ASSERT_TRUE(session.pause(ten + Duration::seconds(30)));
    // While paused, the asked time doesn't matter: 200 s after the start and 200 s before it both
    // give the 30 s already recorded.
    EXPECT_EQ(session.elapsed(ten + Duration::seconds(200)), Duration::seconds(30));
    EXPECT_EQ(session.elapsed(ten - Duration::seconds(200)), Duration::seconds(30));
    ASSERT_TRUE(session.resume(ten + Duration::seconds(300)));
    // The 30 s before the pause plus 10 s of the stretch that began at 300 s.
    EXPECT_EQ(session.elapsed(ten + Duration::seconds(310)), Duration::seconds(40));
    // One second before the stretch began: its length counts as zero, not minus one, so the total
    // stays at 30 s.
    EXPECT_EQ(session.elapsed(ten + Duration::seconds(299)), Duration::seconds(30));

    // A pause dated before the stretch began adds nothing and still pauses.
    ASSERT_TRUE(session.pause(ten + Duration::seconds(250)));
    EXPECT_EQ(session.recorded, Duration::seconds(30));
    EXPECT_EQ(session.state, Session::State(Session::Paused{}));
}

TEST(RecordingSession, ASecondFinishKeepsTheFirstReason) {
    Session session = paused();
    ASSERT_TRUE(session.finish(RecordingEnd::deviceLost, at(90)));
    // The finish at 90 s comes 60 s into the pause, and none of that is added to the 30 s.
    EXPECT_EQ(session.recorded, Duration::seconds(30));
    EXPECT_FALSE(session.finish(RecordingEnd::stop, at(95)));
    EXPECT_EQ(session.state, Session::State(Session::Finishing{RecordingEnd::deviceLost}));
}

// While recording or paused, the answer can depend on the video part: events that concern only the
// video do nothing without a running one, while a lost device or unwritten audio finishes the
// recording whatever the video does. A changed device calls for a rebuild only while recording.
TEST(RecordingSession, ReactionOfEveryEventInEveryStateAndVideo) {
    using E = CaptureEvent;
    // The order must match the columns of `recording` and `paused` in each case, since one index
    // picks from all three.
    const std::optional<Session::Video> videos[] = {std::nullopt, Session::Running{},
                                                    Session::Ended{VideoEnd::sourceGone}};
    const R none = R::none();
    struct Case {
        const char* name;
        E event;
        // Recording with no video, a running one and an ended one; then paused likewise.
        R recording[3];
        R paused[3];
    };
    const R lowSpace = R::endVideo(VideoEnd::lowDiskSpace);
    const R deviceLost = R::finish(RecordingEnd::deviceLost);
    const R diskFull = R::finish(RecordingEnd::diskFull);
    const R gone = R::endVideo(VideoEnd::sourceGone);
    const R writer = R::endVideo(VideoEnd::writerFailed);
    const R failed = R::endVideo(VideoEnd::streamFailed);
    const std::vector<Case> cases{
        {"stream stopped", E{E::StreamStopped{-3822}}, {none, lowSpace, none}, {none, lowSpace, none}},
        {"stream stopped, no code", E{E::StreamStopped{}}, {none, failed, none}, {none, failed, none}},
        {"free space unknown", E{E::FreeSpace{}}, {none, none, none}, {none, none, none}},
        {"free space at the floor", E{E::FreeSpace{1'000'000'000}}, {none, none, none}, {none, none, none}},
        {"free space below", E{E::FreeSpace{999'999'999}}, {none, lowSpace, none}, {none, lowSpace, none}},
        {"device changed",
         E{E::DefaultDeviceChanged{}},
         {R::rebuild(), R::rebuild(), R::rebuild()},
         {none, none, none}},
        {"capture failed",
         E{E::CaptureFailed{}},
         {deviceLost, deviceLost, deviceLost},
         {deviceLost, deviceLost, deviceLost}},
        {"audio not written", E{E::AudioNotWritten{}}, {diskFull, diskFull, diskFull}, {diskFull, diskFull, diskFull}},
        {"source gone", E{E::SourceGone{}}, {none, gone, none}, {none, gone, none}},
        {"movie failed", E{E::MovieFailed{}}, {none, writer, none}, {none, writer, none}},
    };
    for (const Case& c : cases) {
        for (int v = 0; v < 3; ++v) {
            const std::string name = std::string(c.name) + " / video " + std::to_string(v);
            EXPECT_EQ(withVideo(recording(), videos[v]).reaction(c.event), c.recording[v]) << name;
            EXPECT_EQ(withVideo(paused(), videos[v]).reaction(c.event), c.paused[v]) << name;
            // A finishing session reacts to none of these events, so its end can't be started
            // again or given another reason.
            EXPECT_EQ(withVideo(finishing(), videos[v]).reaction(c.event), none) << name;
        }
        // Stands outside the inner loop because an idle session is checked just once per event,
        // without a video part.
        EXPECT_EQ(Session().reaction(c.event), none) << c.name;
    }
}

// Codes next to the mapped ones are included, so that a range drawn too wide is caught: -3823 and
// -3821 count as a failed stream, though -3822 between them means low disk space.
TEST(RecordingSession, StreamErrorCodes) {
    const struct {
        std::optional<std::int64_t> code;
        VideoEnd end;
    } cases[] = {
        {-3823, VideoEnd::streamFailed}, {-3822, VideoEnd::lowDiskSpace},        {-3821, VideoEnd::streamFailed},
        {-3816, VideoEnd::streamFailed}, {-3815, VideoEnd::sourceGone},          {-3813, VideoEnd::sourceGone},
        {-3812, VideoEnd::streamFailed}, {std::nullopt, VideoEnd::streamFailed},
    };
    // The 0 only labels a missing code in the failure message; the function itself gets the empty
    // optional.
    for (const auto& c : cases) EXPECT_EQ(videoEndOfStreamError(c.code), c.end) << c.code.value_or(0);
}

// The movie is kept only if there is a video part that didn't end by a writer failure, and the
// written movie has both frames and a length. A kept one carries that length on, here 4,000 ms.
TEST(RecordingSession, WhatBecomesOfTheMovie) {
    const MovieWritten movie{4'000, 60};
    const struct {
        const char* name;
        std::optional<Session::Video> video;
        std::optional<MovieWritten> written;
        VideoFinish finish;
    } cases[] = {
        {"no movie", Session::Running{}, std::nullopt, VideoFinish::drop()},
        {"no frames", Session::Running{}, MovieWritten{4'000, 0}, VideoFinish::drop()},
        {"no length", Session::Running{}, MovieWritten{0, 60}, VideoFinish::drop()},
        {"writer failed", Session::Ended{VideoEnd::writerFailed}, movie, VideoFinish::drop()},
        {"no video part", std::nullopt, movie, VideoFinish::drop()},
        {"low disk space", Session::Ended{VideoEnd::lowDiskSpace}, movie, VideoFinish::keep(4'000)},
        {"source gone", Session::Ended{VideoEnd::sourceGone}, movie, VideoFinish::keep(4'000)},
        {"running", Session::Running{}, movie, VideoFinish::keep(4'000)},
    };
    for (const auto& c : cases) EXPECT_EQ(withVideo(finishing(), c.video).videoFinish(c.written), c.finish) << c.name;
}

// Unknown free space neither blocks a start nor ends a video. Starting needs 5,000,000,000 bytes,
// while a running video ends only below 1,000,000,000, so a recording that was allowed to start
// has room before the lower limit ends its video.
TEST(VideoSpace, ByteThresholdsOnBothSides) {
    EXPECT_TRUE(VideoSpace::allowsStart(std::nullopt));
    EXPECT_TRUE(VideoSpace::allowsStart(5'000'000'000));
    EXPECT_FALSE(VideoSpace::allowsStart(4'999'999'999));
    EXPECT_FALSE(VideoSpace::endsVideo(std::nullopt));
    EXPECT_FALSE(VideoSpace::endsVideo(1'000'000'000));
    EXPECT_TRUE(VideoSpace::endsVideo(999'999'999));
}

// The raw text for audio differs from the enumerator's name, and case counts, so neither
// "audioOnly" nor "Screen" is accepted.
TEST(RecordingMode, RawValuesMatchExactly) {
    EXPECT_EQ(recordingModeTable.fromRaw("audio"), RecordingMode::audioOnly);
    EXPECT_EQ(recordingModeTable.fromRaw("audioOnly"), std::nullopt);
    EXPECT_EQ(recordingModeTable.fromRaw("Screen"), std::nullopt);
}

}  // namespace
}  // namespace ruvel
