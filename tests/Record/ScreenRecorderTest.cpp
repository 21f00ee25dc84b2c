/*
 * Drives a recorder from its making to its finished movie, with a scripted stream, a logging movie
 * sink and a fake clock. Samples sent through output() pass through the recorder to sink_, while a
 * reader spawned by make() gathers the recorder's events for drain(). Tests call make(), then
 * start(), then feed the stream, and close with end(), which stops the stream and finishes the
 * movie. Settings on filter_, source_ and the sink's gate are made before the step that reads
 * them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Base/Workers.h"
#include "Record/ScreenCaptureError.h"
#include "Record/ScreenRecorder.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/RecordingMovieSink.h"
#include "Support/ScriptedScreen.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::ManualExecutor;

struct RecorderHandle final : ContentFilter::Handle {};

// The host time in nanoseconds at which make() opens the movie's clock; frameAt() counts from
// here.
constexpr std::uint64_t stretchStart = 1'000'000'000;

// The outcome of a task the test runs to its end.
template <class T>
struct Result {
    // Set last, on success and on failure alike; an ended task with no value has its reason in
    // error.
    bool done = false;
    std::optional<T> value;
    std::string error;
};

// Turns a task's result or exception into plain data, so that the test can look at it after
// driving the executor. The outcome is written on resumption and has to outlive the task.
template <class T>
Task<void> into(Task<T> task, Result<T>* outcome) {
    try {
        outcome->value = co_await std::move(task);
    } catch (const std::exception& e) {
        outcome->error = e.what();
    }
    outcome->done = true;
}

Task<void> intoVoid(Task<void> task, Result<bool>* outcome) {
    try {
        co_await std::move(task);
        // A void task gives nothing to keep, so true stands for an end without an exception.
        outcome->value = true;
    } catch (const std::exception& e) {
        outcome->error = e.what();
    }
    outcome->done = true;
}

Task<std::optional<std::uint64_t>> fixedBytes(std::optional<std::uint64_t> bytes) { co_return bytes; }

Task<std::optional<std::uint64_t>> failingBytes() {
    throw std::runtime_error("the coordinator is gone");
    // Not reached, but it makes the function a coroutine, so the exception goes through the task's
    // promise instead of straight out of the call.
    co_return std::nullopt;
}

class ScreenRecorderTest : public ::testing::Test {
protected:
    // Makes a recorder ready to take frames: its clock is open and its events are being read. The
    // filter is taken as it stands now, so a test that wants another size changes filter_ first.
    std::shared_ptr<ScreenRecorder> make(ScreenRecorder::FreeBytes freeBytes = [] {
        return fixedBytes(6'000'000'000);
    }) {
        auto recorder = ScreenRecorder::make({executor_, workers_, source_, test::recordingMovieSink(sink_)},
                                             PickedContent(picker_, filter_), folder_ / "video.mov.part",
                                             std::move(freeBytes));
        // Audio opens the movie's clock; frames outside a stretch are dropped.
        recorder->movie()->appendAudio({}, 0, stretchStart);
        // Reset because a test may make several recorders in turn, each with its own reader.
        eventsEnded_ = false;
        spawn(executor_, readEvents(recorder->events(), &events_, &eventsEnded_));
        return recorder;
    }

    // True when the start ended without an exception; otherwise the exception's text is left in
    // startError_ for the test to compare or print.
    bool start(ScreenRecorder& recorder) {
        Result<bool> started;
        spawn(executor_, intoVoid(recorder.start(), &started));
        executor_.runPending();
        startError_ = started.error;
        return started.done && started.value;
    }

    std::optional<MovieWritten> end(ScreenRecorder& recorder) {
        Result<std::optional<MovieWritten>> ended;
        spawn(executor_, into(recorder.end(), &ended));
        // Waits on a condition instead of running what is pending once, because the movie's work
        // is done away from the executor and comes back in its own time.
        EXPECT_TRUE(executor_.runUntil([&] { return ended.done; }));
        // Flattens two levels of optional: an end that threw and an end that gave no movie both
        // read as none.
        return ended.value.value_or(std::nullopt);
    }

    // The events that came since the last look.
    std::vector<CaptureEvent> drain() {
        executor_.runPending();
        // Leaves the list empty, so the next look sees later events and no old ones.
        return std::exchange(events_, {});
    }

    // Takes the channel by value, so the coroutine shares its ownership for as long as it waits.
    // An empty event means the channel is finished, and that ends the loop.
    static Task<void> readEvents(std::shared_ptr<TaskChannel<CaptureEvent>> channel, std::vector<CaptureEvent>* events,
                                 bool* ended) {
        for (;;) {
            std::optional<CaptureEvent> event = co_await channel->next();
            if (!event) break;
            events->push_back(*event);
        }
        *ended = true;
    }

    // An offset of 100 ms gives a host time of 1'100'000'000. The pool must have a picture free,
    // as the result is dereferenced unchecked.
    Frame frameAt(std::uint64_t offsetMs) { return *pool_.take(stretchStart + offsetMs * 1'000'000); }

    // The stream made last, so a start has to come first; with several recorders in one test it is
    // the newest one's.
    ScreenOutput& output() { return *source_.streams.back()->output; }

    ManualExecutor executor_;
    Workers workers_;
    test::ScriptedPicker picker_;
    test::ScriptedSource source_;
    test::MovieSinkLog sink_;
    test::TempDir folder_;
    ContentFilter filter_{ContentFilter::Kind::window, 1280, 720, std::make_shared<RecorderHandle>()};
    // Frames keep this size even when a test enlarges filter_.
    FramePool pool_{{1280, 720}, FramePool::screenPictures};
    std::string startError_;
    std::vector<CaptureEvent> events_;
    bool eventsEnded_ = false;
};

TEST_F(ScreenRecorderTest, FramesOfTheStreamGoIntoTheMovieAtTheFittedSize) {
    test::LogCapture log;
    // Set before make(), which settles the size: the longer side shrinks from 2560 to 1920, a
    // factor of 0.75, and 1600 becomes 1200.
    filter_.width = 2560;
    filter_.height = 1600;
    auto recorder = make();
    EXPECT_EQ(recorder->size(), (VideoFrameSize{1920, 1200}));
    ASSERT_TRUE(start(*recorder)) << startError_;
    ASSERT_EQ(source_.streams.size(), 1u);
    EXPECT_EQ(source_.streams[0]->size, (VideoFrameSize{1920, 1200}));
    EXPECT_EQ(source_.streams[0]->filter, filter_);
    for (std::uint64_t ms : {100, 200, 300}) output().sample(FrameStatus::complete, frameAt(ms));
    executor_.runPending();
    const auto written = end(*recorder);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, 3);
    EXPECT_EQ(sink_.video.size(), 3u);
    EXPECT_EQ(source_.streams[0]->stops, 1);
    EXPECT_TRUE(source_.streams[0]->destroyed);
    EXPECT_EQ(picker_.deactivated, (std::vector<std::optional<ContentFilter>>{filter_}));
    EXPECT_EQ(log.lines("record"), (std::vector<std::string>{"video ended: 3 frames, written: true"}));
    // Every picture is back in the pool once the movie is finished; one still held would count
    // here.
    EXPECT_EQ(pool_.inUse(), 0u);
}

// What the writer was given may not all be in the finished file, as a movie
// finished seconds late under a load ended short of it: the length given is
// the file's own, read back.
TEST_F(ScreenRecorderTest, TheEndGivesTheLengthTheFinishedMovieHolds) {
    auto recorder = make();
    ASSERT_TRUE(start(*recorder)) << startError_;
    recorder->movie()->appendAudio(std::vector<float>(2 * MovieSink::sampleRate, 0.1f), 0, std::nullopt);
    for (std::uint64_t ms : {100, 200, 300}) output().sample(FrameStatus::complete, frameAt(ms));
    executor_.runPending();
    // Set before the end reads the file back: 1'000'000'000 nanoseconds come out as a length of
    // 1000 milliseconds, while the frame count stays that of the frames given.
    sink_.fileEndsAt = 1'000'000'000;
    const auto written = end(*recorder);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (MovieWritten{1000, 3}));
}

// An encoder behind the capture, here stalled for more than a second as a
// loaded one stalls at its start, longer than the pool's pictures last: the
// stream, asking before each picture, skips the ones it cannot take, spread
// out, so the pool never runs empty and the movie has no gap of more than
// three frame intervals.
TEST_F(ScreenRecorderTest, AStalledEncoderSkipsPicturesSpreadOutAndLeavesThePoolRoom) {
    std::promise<void> stall;
    // The sink waits on this future, which holds up the encoder until the promise is set below.
    sink_.gate = stall.get_future().share();
    auto recorder = make();
    ASSERT_TRUE(start(*recorder)) << startError_;
    // Fifteen pictures a second, 66'666'666 nanoseconds apart after the division drops the rest.
    constexpr std::uint64_t interval = 1'000'000'000 / 15;
    // Half as many again as the pool holds, so taking each one during the stall would empty it.
    constexpr std::uint64_t pictures = FramePool::screenPictures * 3 / 2;
    std::optional<std::uint64_t> ranEmptyAt;
    for (std::uint64_t i = 1; i <= pictures && !ranEmptyAt; ++i) {
        // A skipped picture is not taken from the pool at all, yet its time passes, since i still
        // goes up.
        if (!output().wantsPicture()) continue;
        std::optional<Frame> frame = pool_.take(stretchStart + i * interval);
        if (!frame) ranEmptyAt = i;
        output().sample(FrameStatus::complete, std::move(frame));
        executor_.runPending();
    }
    // Opened before the first assertion that could leave the test and before end(), which needs
    // the encoder to go on.
    stall.set_value();
    EXPECT_EQ(ranEmptyAt, std::nullopt) << "the pool ran empty at that picture";
    ASSERT_TRUE(end(*recorder));
    ASSERT_FALSE(sink_.video.empty());
    // Starting from the stretch's start makes a gap before the first picture count too.
    std::uint64_t before = stretchStart;
    for (const auto& video : sink_.video) {
        // The difference is unsigned, so a picture out of order would wrap to a huge value and
        // fail as well.
        EXPECT_LE(video.hostNanos - before, 3 * interval) << "after the picture at " << before - stretchStart;
        before = video.hostNanos;
    }
    // Checks the tail, which the loop cannot see: pictures skipped after the last one kept.
    EXPECT_LE(stretchStart + pictures * interval - before, 2 * interval) << "the last picture kept";
}

TEST_F(ScreenRecorderTest, OnlyAStoppedStatusLeavesATraceAsSourceGoneWithoutAFrame) {
    auto recorder = make();
    ASSERT_TRUE(start(*recorder));
    drain();  // the first free-space reading
    for (FrameStatus status : {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended, FrameStatus::started}) {
        output().sample(status, std::nullopt);
    }
    output().sample(FrameStatus::complete, std::nullopt);  // a complete sample without a picture
    executor_.runPending();
    EXPECT_TRUE(drain().empty());
    output().sample(FrameStatus::stopped, std::nullopt);
    EXPECT_EQ(drain(), (std::vector<CaptureEvent>{{CaptureEvent::SourceGone{}}}));
    const auto written = end(*recorder);
    // Passes both for a movie of no frames and for no movie at all.
    EXPECT_EQ(written.value_or(MovieWritten{}).frames, 0);
    EXPECT_TRUE(sink_.video.empty());
}

TEST_F(ScreenRecorderTest, AStreamThatStopsByItselfReportsItsCodeAndIsStoppedAgainAtTheEnd) {
    struct Case {
        std::exception_ptr error;
        // Empty for an error that is not a ScreenCaptureError, as such an error has no code to
        // report.
        std::optional<std::int64_t> code;
    };
    const Case cases[] = {
        {std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::sourceGone, "gone")), -3815},
        {std::make_exception_ptr(ScreenCaptureError(-3822, "disk")), -3822},
        {std::make_exception_ptr(std::runtime_error("another domain")), std::nullopt},
    };
    for (const Case& c : cases) {
        auto recorder = make();
        ASSERT_TRUE(start(*recorder));
        drain();
        output().stopped(c.error);
        executor_.runPending();
        EXPECT_EQ(drain(), (std::vector<CaptureEvent>{{CaptureEvent::StreamStopped{c.code}}}));
        output().sample(FrameStatus::complete, frameAt(200));  // after the frame stream ended: back at once
        EXPECT_EQ(pool_.inUse(), 0u);
        end(*recorder);
        // source_ gathers the streams of all the cases, so the newest one is this case's. It is
        // stopped once although it had already ended by itself.
        EXPECT_EQ(source_.streams.back()->stops, 1);
        EXPECT_EQ(pool_.inUse(), 0u);
    }
}

TEST_F(ScreenRecorderTest, FreeSpaceIsReadAtOnceThenEveryTenSecondsUntilTheEnd) {
    int reads = 0;
    auto recorder = make([&reads] {
        ++reads;
        // The count goes up first, so the first reading gives 5'000'000'000 and the second gives
        // none, which is still reported as an event.
        return fixedBytes(reads == 2 ? std::nullopt : std::optional<std::uint64_t>(5'000'000'000));
    });
    ASSERT_TRUE(start(*recorder));
    EXPECT_EQ(drain(), (std::vector<CaptureEvent>{{CaptureEvent::FreeSpace{5'000'000'000}}}));
    // One millisecond short of ten seconds: nothing may be read yet.
    executor_.advance(9'999ms);
    EXPECT_TRUE(drain().empty());
    executor_.advance(1ms);
    EXPECT_EQ(drain(), (std::vector<CaptureEvent>{{CaptureEvent::FreeSpace{std::nullopt}}}));
    end(*recorder);
    // Time enough for six more readings, had the task gone on after the end.
    executor_.advance(60s);
    EXPECT_EQ(reads, 2);
}

TEST_F(ScreenRecorderTest, AFreeSpaceReaderThatFailsReadsAsNone) {
    auto recorder = make(failingBytes);
    ASSERT_TRUE(start(*recorder));
    // The reader's exception is turned into an event without a number, and the recording goes on
    // to its ordinary end.
    EXPECT_EQ(drain(), (std::vector<CaptureEvent>{{CaptureEvent::FreeSpace{std::nullopt}}}));
    end(*recorder);
}

TEST_F(ScreenRecorderTest, OverlappingEndsStopAndFinishOnceAndShareTheResult) {
    // The stream's stop is kept waiting in pendingStop, so that the second end comes while the
    // first is still under way.
    source_.holdStop = true;
    auto recorder = make();
    ASSERT_TRUE(start(*recorder));
    output().sample(FrameStatus::complete, frameAt(100));
    Result<std::optional<MovieWritten>> first, second;
    spawn(executor_, into(recorder->end(), &first));
    spawn(executor_, into(recorder->end(), &second));
    executor_.runPending();
    EXPECT_EQ(source_.streams[0]->stops, 1);
    EXPECT_FALSE(first.done);
    // Emptied before it is called, so the held stop is completed once; both waiting ends can then
    // go on.
    std::exchange(source_.streams[0]->pendingStop, nullptr)();
    ASSERT_TRUE(executor_.runUntil([&] { return first.done && second.done; }));
    EXPECT_EQ(sink_.finishes, 1);
    ASSERT_TRUE(first.value && *first.value);
    EXPECT_EQ(first.value, second.value);
    // The result is kept, so an end after the finish gives it again instead of finishing anew.
    EXPECT_EQ(end(*recorder), *first.value);  // a later end too
}

TEST_F(ScreenRecorderTest, EndBeforeStartFinishesTheMovieWithoutAStream) {
    auto recorder = make();
    const auto written = end(*recorder);
    EXPECT_TRUE(source_.streams.empty());
    EXPECT_EQ(sink_.finishes, 1);
    EXPECT_EQ(written.value_or(MovieWritten{}).frames, 0);
}

TEST_F(ScreenRecorderTest, EventsAreFinishedOnceEndReturns) {
    auto recorder = make();
    ASSERT_TRUE(start(*recorder));
    executor_.runPending();
    // The reader is still waiting here, which shows that it is the end that finishes the channel.
    EXPECT_FALSE(eventsEnded_);
    end(*recorder);
    executor_.runPending();
    EXPECT_TRUE(eventsEnded_);
}

TEST_F(ScreenRecorderTest, AStartThatFailsThrowsTheSourcesErrorAndStartsNothing) {
    source_.startError = [] {
        return std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::userDeclined, "declined"));
    };
    auto recorder = make();
    EXPECT_FALSE(start(*recorder));
    EXPECT_EQ(startError_, "declined");
    EXPECT_TRUE(source_.streams[0]->destroyed);
    // Past the ten seconds at which a running free-space task would have read again.
    executor_.advance(20s);
    EXPECT_TRUE(drain().empty());  // no free-space task
    end(*recorder);
    // The stream was made but did not start, so the end has nothing to stop.
    EXPECT_EQ(source_.streams[0]->stops, 0);
}

TEST_F(ScreenRecorderTest, AMovieThatCannotBeMadeFailsTheMaking) {
    // Calls the recorder's own make() because the fixture's gives it a sink that works.
    EXPECT_THROW(ScreenRecorder::make({executor_, workers_, source_,
                                       [](const std::filesystem::path&, VideoFrameSize) -> std::unique_ptr<MovieSink> {
                                           throw ScreenCaptureError(ScreenCaptureError::failed, "no encoder");
                                       }},
                                      PickedContent(picker_, filter_), folder_ / "video.mov.part",
                                      [] { return fixedBytes(1); }),
                 ScreenCaptureError);
    // The content was handed over before the making failed, so it is let go as the exception
    // passes.
    EXPECT_EQ(picker_.deactivated, (std::vector<std::optional<ContentFilter>>{filter_})) << "let go, once";
}

}  // namespace
}  // namespace ruvel
