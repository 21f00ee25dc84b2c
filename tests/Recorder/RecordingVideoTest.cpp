#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Record/CaptureError.h"
#include "Record/Frame.h"
#include "Record/HostTime.h"
#include "Record/ScreenCaptureError.h"
#include "Recorder/RecorderFixture.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

class RecordingVideo : public test::RecorderFixture {
protected:
    static constexpr std::uint64_t frameInterval = 1'000'000'000 / VideoFormat::framesPerSecond;

    bool logged(const std::string& ending) const {
        const auto lines = log.lines("record");
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(ending); });
    }
    int loggedCount(const std::string& part) const {
        const auto lines = log.lines("record");
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    bool videoEnded(VideoEnd end) const {
        const auto& video = recorder->session().get().video;
        return video && *video == RecordingSession::Video{RecordingSession::Ended{end}};
    }
    static NotificationKind videoEndedNotice(VideoEnd end) {
        return NotificationKind{NotificationKind::VideoEnded{end}};
    }
    ScreenOutput& output() { return *screen->streams.at(0)->output; }

    // Sends a quiet chunk and then loud ones, and waits until the level shows
    // a loud one: its add began after the quiet one's had ended, which encoded
    // the quiet chunk into the movie and began the movie's first stretch.
    void beginTheMovie(std::size_t chunks = 250) {
        send(0, 0, 1, 440, 0.05f);
        float quiet = 0;
        ASSERT_TRUE(executor.runUntil([&] {
            executor.advance(100ms);
            return (quiet = recorder->level().get()) > 0;
        }));
        send(0, 1, chunks - 1, 440, 0.5f);
        ASSERT_TRUE(executor.runUntil([&] {
            executor.advance(100ms);
            return recorder->level().get() > quiet;
        }));
    }
    // Hands the stream `count` frames captured 100 ms apart from `from` on.
    void sendFrames(int count, std::chrono::milliseconds from = 100ms) {
        FramePool pool(VideoFrameSize::fitting(640, 360), FramePool::screenPictures);
        sendPictures(pool, std::uint64_t(std::chrono::nanoseconds(from).count()), std::uint64_t(count), 100'000'000);
    }
    // Hands capture `capture` chunks `first` on, 10 ms apart on the host
    // clock from `from`, as a capture stamps them.
    void sendTimedSound(std::size_t capture, std::uint64_t from, std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            CapturedAudio chunk = test::chunk(first + i, 440, 0.5f);
            chunk.hostTime = from + i * test::chunkNanos;
            audio->captures()[capture].chunks->send(std::move(chunk));
        }
    }
    // Moves the clock on until the media thread has taken sound, which
    // begins the movie's stretch: pictures before it are dropped.
    void awaitSoundTaken() {
        ASSERT_TRUE(executor.runUntil([&] {
            executor.advance(100ms);
            return recorder->level().get() > 0;
        }));
    }
    // Changes the default devices and moves the clock on until `done`: the
    // screen's free-space check also waits on the clock, so no count of waits
    // tells when the debounce waits.
    template <class Done>
    void changeDevicesUntil(Done done) {
        audio->changeDefaults();
        ASSERT_TRUE(executor.runUntil([&] {
            executor.advance(100ms);
            return done();
        }));
    }
    // Hands the newest stream `count` pictures captured `step` apart from
    // `from` on, each as soon as the movie has given one of the pool back.
    void sendPictures(FramePool& pool, std::uint64_t from, std::uint64_t count, std::uint64_t step = frameInterval) {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::optional<Frame> frame;
            ASSERT_TRUE(executor.runUntil([&] { return (frame = pool.take(from + k * step)).has_value(); }));
            screen->streams.back()->output->sample(FrameStatus::complete, std::move(frame));
            executor.runPending();
        }
    }
    const LocalRecording& stored() const {
        return std::get<LocalRecording>(reports.at(0).finished.begin()->second.value);
    }
};

TEST_F(RecordingVideo, AWindowRecordingFilmsThePickedWindowAndKeepsTheMovie) {
    startWindowRecording();
    EXPECT_EQ(picker->modes, std::vector<RecordingMode>{RecordingMode::window});
    EXPECT_TRUE(recorder->session().get().video == RecordingSession::Video{RecordingSession::Running{}});
    EXPECT_EQ(recorder->text().get()->video, "Window");
    ASSERT_EQ(screen->streams.size(), 1u);
    EXPECT_EQ(screen->streams[0]->starts, 1);
    EXPECT_EQ(screen->streams[0]->size, VideoFrameSize::fitting(640, 360));
    EXPECT_EQ(recorder->permissions().get().screen, PermissionState::allowed);
    // The start's reading, then the screen recorder's first.
    ASSERT_TRUE(executor.runUntil([&] { return freeBytesReads == 2; }));
    beginTheMovie();
    sendFrames(10);
    complete(recorder->stop(RecordingEnd::stop));

    EXPECT_EQ(screen->streams[0]->stops, 1);
    EXPECT_EQ(movie.finishes, 1);
    EXPECT_EQ(movie.video.size(), 10u);
    EXPECT_TRUE(movie.audioIsContiguous());
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(stored().manifest.video);
    EXPECT_EQ(stored().manifest.video->durationMs, 2500u) << "the movie's own length";
    EXPECT_LE(stored().manifest.video->durationMs, stored().manifest.durationMs);
    EXPECT_TRUE(std::filesystem::exists(stored().dir / "video.mov"));
    EXPECT_EQ(picker->deactivated, std::vector<std::optional<ContentFilter>>{window()});
    EXPECT_TRUE(notifications.empty());
}

// The stored video's length is the finished movie's own, read back from its
// file, not what its writer was given: a movie finished seconds after a stop
// under a load ended 1.3 s short of the length stored for it.
TEST_F(RecordingVideo, TheStoredVideoIsAsLongAsTheFinishedMovie) {
    movie.fileEndsAt = 1'200'000'000;
    startWindowRecording();
    beginTheMovie();
    sendFrames(10);
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(stored().manifest.video);
    EXPECT_EQ(stored().manifest.video->durationMs, 1200u);
    EXPECT_GE(stored().manifest.durationMs, 2500u) << "all the sound is kept";
}

TEST_F(RecordingVideo, PermissionsReadTheMicrophoneAndTheScreensPreflight) {
    audio->microphone = PermissionState::allowed;
    screen->allowed = true;
    recorder->refreshPermissions();
    EXPECT_EQ(recorder->permissions().get().microphone, PermissionState::allowed);
    EXPECT_EQ(recorder->permissions().get().screen, PermissionState::allowed);
    screen->allowed = false;
    recorder->refreshPermissions();
    EXPECT_EQ(recorder->permissions().get().screen, PermissionState::notDetermined);
}

TEST_F(RecordingVideo, AMovieWithoutFramesIsDropped) {
    startWindowRecording();
    beginTheMovie();
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(stored().manifest.video);
    EXPECT_FALSE(std::filesystem::exists(stored().dir / "video.mov"));
}

// A refusal comes before any picker: what waits for the picker to close the
// tray's panel never hears of one.
TEST_F(RecordingVideo, AStartRefusedForTheMicrophoneShowsNoPicker) {
    audio->microphone = PermissionState::denied;
    bool picked = false;
    const Observation watching = recorder->picking().subscribe([&](bool shown) { picked = picked || shown; });
    complete(recorder->start(RecordingMode::window));
    EXPECT_FALSE(picked);
    EXPECT_TRUE(picker->modes.empty());
    EXPECT_FALSE(recorder->isStarting().get());
}

TEST_F(RecordingVideo, ASecondStartWhileThePickerIsShownDoesNothing) {
    const TaskHandle<void> first = spawn(executor, recorder->start(RecordingMode::window));
    ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
    complete(recorder->start(RecordingMode::screen));
    EXPECT_EQ(picker->modes, std::vector<RecordingMode>{RecordingMode::window});
    EXPECT_TRUE(recorder->isStarting().get());
    EXPECT_TRUE(recorder->picking().get());
    ASSERT_TRUE(picker->answer(window()));
    ASSERT_TRUE(executor.runUntil([&] { return first.isDone(); }));
    EXPECT_FALSE(recorder->picking().get());
    EXPECT_EQ(recorder->session().get().mode, RecordingMode::window);
    complete(recorder->stop(RecordingEnd::stop));
}

TEST_F(RecordingVideo, AStopWhileThePickerIsShownClosesItAndTheStartEnds) {
    const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::window));
    ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
    complete(recorder->stop(RecordingEnd::quit));
    ASSERT_TRUE(executor.runUntil([&] { return starting.isDone(); }));
    EXPECT_FALSE(recorder->isStarting().get());
    EXPECT_EQ(recorder->message().get(), std::nullopt);
    EXPECT_TRUE(audio->captures().empty());
    EXPECT_FALSE(std::filesystem::exists(archive()));
    EXPECT_EQ(freeBytesReads, 0);
}

TEST_F(RecordingVideo, ACancelledOrFailedPickEndsTheStartWithoutMessageOrLane) {
    const std::vector<PickAnswer> answers{PickCancelled{}, PickFailed{-3821}};
    for (const PickAnswer& answer : answers) {
        const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::screen));
        ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
        ASSERT_TRUE(picker->answer(answer));
        ASSERT_TRUE(executor.runUntil([&] { return starting.isDone(); }));
        EXPECT_FALSE(recorder->isStarting().get());
        EXPECT_EQ(recorder->message().get(), std::nullopt);
        EXPECT_TRUE(idle());
    }
    EXPECT_TRUE(audio->captures().empty());
    EXPECT_FALSE(std::filesystem::exists(archive()));
    EXPECT_EQ(freeBytesReads, 0);
    EXPECT_TRUE(logged("picker failed: -3821"));
}

TEST_F(RecordingVideo, AVideoStartNeedsFiveBillionFreeBytesWhenTheyAreKnown) {
    struct Case {
        std::optional<std::uint64_t> free;
        bool refused;
    };
    const std::vector<Case> cases{{4'999'999'999, true}, {5'000'000'000, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        freeBytes = c.free;
        picker->deactivated.clear();
        const int reads = freeBytesReads;
        startWindowRecording();
        // The start's reading, and the screen recorder's first after an accepted start.
        ASSERT_TRUE(executor.runUntil([&] { return freeBytesReads == reads + (c.refused ? 1 : 2); }));
        if (c.refused) {
            EXPECT_EQ(recorder->message().get(), RecordingText::notEnoughSpaceForVideo);
            EXPECT_EQ(picker->deactivated, std::vector<std::optional<ContentFilter>>{window()});
            EXPECT_TRUE(idle());
        } else {
            EXPECT_EQ(recorder->message().get(), std::nullopt) << c.free.value_or(0);
            EXPECT_TRUE(recorder->session().get().isActive());
            complete(recorder->stop(RecordingEnd::stop));
        }
    }
    freeBytes = 0;
    freeBytesReads = 0;
    startRecording(RecordingMode::audioOnly);
    EXPECT_TRUE(recorder->session().get().isActive());
    EXPECT_EQ(freeBytesReads, 0);
}

TEST_F(RecordingVideo, AMovieThatCannotBeMadeLeavesTheAudioAlone) {
    movieFailure = CaptureError::status("avformat_alloc_output_context2", -12);
    startWindowRecording();
    EXPECT_TRUE(videoEnded(VideoEnd::writerFailed));
    EXPECT_EQ(recorder->text().get()->video, std::string(RecordingText::videoEnded));
    EXPECT_TRUE(screen->streams.empty());
    EXPECT_EQ(picker->deactivated, std::vector<std::optional<ContentFilter>>{window()});
    executor.runPending();
    EXPECT_EQ(notifications, std::vector<NotificationKind>{videoEndedNotice(VideoEnd::writerFailed)});
    EXPECT_TRUE(logged(": video ended (writerFailed); the audio goes on"));
    send(0, 0, 250);
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].finished.begin()->second.isStored());
    EXPECT_FALSE(stored().manifest.video);
}

// The screen's stream starts while the capture is made: one that cannot be
// made stops the stream, however far its start has come, and drops the movie.
TEST_F(RecordingVideo, ACaptureThatCannotBeMadeLetsThePickedWindowGo) {
    for (const bool startHeld : {false, true}) {
        SCOPED_TRACE(startHeld ? "the stream still starting" : "the stream running");
        picker->deactivated.clear();
        screen->streams.clear();
        screen->holdStart = startHeld;
        audio->holdMakes();
        audio->failNextCapture = CaptureError::noTap();
        const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::window));
        ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
        ASSERT_TRUE(picker->answer(window()));
        ASSERT_TRUE(executor.runUntil([&] { return !screen->streams.empty() && screen->streams[0]->starts == 1; }));
        audio->releaseMakes();
        ASSERT_TRUE(executor.runUntil([&] { return starting.isDone(); }));
        if (startHeld) std::exchange(screen->streams[0]->pendingStart, nullptr)(nullptr);
        ASSERT_TRUE(executor.runUntil([&] { return screen->streams[0]->stops == 1; }));
        EXPECT_EQ(recorder->message().get(), std::string(RecordingText::captureFailed));
        EXPECT_EQ(picker->deactivated, std::vector<std::optional<ContentFilter>>{window()});
        EXPECT_TRUE(idle());
        EXPECT_TRUE(folders().empty());
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(notifications.empty());
    }
}

// The picked window has one owner from the pick on: a movie that cannot be
// made lets it go, and the capture's failure after that does not again.
TEST_F(RecordingVideo, AMovieAndThenACaptureThatCannotBeMadeLetThePickedWindowGoOnce) {
    movieFailure = CaptureError::status("avformat_alloc_output_context2", -12);
    audio->failNextCapture = CaptureError::noTap();
    startWindowRecording();
    EXPECT_EQ(recorder->message().get(), std::string(RecordingText::captureFailed));
    EXPECT_EQ(picker->deactivated, std::vector<std::optional<ContentFilter>>{window()});
    EXPECT_TRUE(idle());
    EXPECT_TRUE(folders().empty());
}

// A portal may take seconds to start the screen's stream while the audio
// records: a stop asked while the capture is made waits for the capture
// only, and the stream stops once it runs.
TEST_F(RecordingVideo, AStopWhileTheCaptureIsMadeWaitsOnlyForTheCapture) {
    screen->holdStart = true;
    audio->holdMakes();
    const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::window));
    ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
    ASSERT_TRUE(picker->answer(window()));
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
    ASSERT_TRUE(executor.runUntil([&] { return !screen->streams.empty() && bool(screen->streams[0]->pendingStart); }));
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::stop));
    executor.runPending();
    EXPECT_FALSE(stopping.isDone());
    audio->releaseMakes();
    ASSERT_TRUE(executor.runUntil([&] { return stopping.isDone(); })) << "the stop waited for the screen's start";
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(screen->streams[0]->stops, 0) << "nothing has started yet";

    std::exchange(screen->streams[0]->pendingStart, nullptr)(nullptr);
    ASSERT_TRUE(executor.runUntil([&] { return screen->streams[0]->stops == 1; }));
    EXPECT_TRUE(starting.isDone());
    EXPECT_TRUE(idle());
    EXPECT_EQ(picker->deactivated, std::vector<std::optional<ContentFilter>>{window()});
}

// The capture may take seconds to be made on a busy machine: the screen's
// stream runs by then, so the movie has its pictures from the first sound.
TEST_F(RecordingVideo, TheScreenStartsWhileTheCaptureIsMade) {
    audio->holdMakes();
    const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::window));
    ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
    ASSERT_TRUE(picker->answer(window()));
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
    ASSERT_TRUE(executor.runUntil([&] { return !screen->streams.empty() && screen->streams[0]->starts == 1; }));
    EXPECT_FALSE(starting.isDone());

    // How the stream's start went is learned once the recording is active.
    audio->releaseMakes();
    ASSERT_TRUE(executor.runUntil([&] { return starting.isDone(); }));
    EXPECT_TRUE(recorder->session().get().isActive());
    EXPECT_EQ(recorder->permissions().get().screen, PermissionState::allowed);
    const std::uint64_t soundFrom = audio->captures()[0].madeAt;
    sendTimedSound(0, soundFrom, 0, 100);
    awaitSoundTaken();
    FramePool pool(VideoFrameSize::fitting(640, 360), FramePool::screenPictures);
    sendPictures(pool, soundFrom, 10);
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_EQ(movie.video.size(), 10u);
    EXPECT_EQ(movie.video[0].mediaNanos, 0u) << "the picture of the first sound opens the movie";
}

TEST_F(RecordingVideo, OnlyADeclinedStreamRefusesTheScreen) {
    struct Case {
        std::exception_ptr error;
        PermissionState screen;
    };
    // The refusal last: it stays through the starts that follow.
    const std::vector<Case> cases{
        {std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::failed, "no server")),
         PermissionState::notDetermined},
        {std::make_exception_ptr(std::runtime_error("foreign")), PermissionState::notDetermined},
        {std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::userDeclined, "declined")),
         PermissionState::denied},
    };
    for (const Case& c : cases) {
        screen->startError = [error = c.error] { return error; };
        notifications.clear();
        startWindowRecording();
        EXPECT_EQ(recorder->permissions().get().screen, c.screen);
        EXPECT_TRUE(videoEnded(VideoEnd::streamFailed));
        EXPECT_TRUE(recorder->session().get().isActive()) << "the audio goes on";
        ASSERT_TRUE(executor.runUntil([&] { return !notifications.empty(); }));
        EXPECT_EQ(notifications, std::vector<NotificationKind>{videoEndedNotice(VideoEnd::streamFailed)});
        complete(recorder->stop(RecordingEnd::stop));
    }
}

TEST_F(RecordingVideo, TheVideoEndedNoticeFollowsTheScreensEndWhoseResultTheSaveUses) {
    startWindowRecording();
    beginTheMovie();
    sendFrames(5);
    screen->holdStop = true;
    output().sample(FrameStatus::stopped, std::nullopt);
    output().stopped(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::sourceGone, "gone")));
    executor.runPending();
    EXPECT_TRUE(videoEnded(VideoEnd::sourceGone));
    EXPECT_EQ(recorder->text().get()->video, std::string(RecordingText::videoEnded));
    EXPECT_EQ(loggedCount(": video ended ("), 1);
    EXPECT_TRUE(notifications.empty()) << "the screen has not ended yet";
    ASSERT_TRUE(screen->streams[0]->pendingStop);
    screen->streams[0]->pendingStop();
    ASSERT_TRUE(executor.runUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<NotificationKind>{videoEndedNotice(VideoEnd::sourceGone)});

    complete(recorder->stop(RecordingEnd::stop));
    EXPECT_EQ(screen->streams[0]->stops, 1);
    EXPECT_EQ(movie.finishes, 1);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(stored().manifest.video) << "a source that went keeps its movie";
}

TEST_F(RecordingVideo, LowFreeSpaceEndsTheVideoAndTheAudioGoesOn) {
    startWindowRecording();
    ASSERT_TRUE(executor.runUntil([&] { return freeBytesReads == 2; }));
    freeBytes = 999'999'999;
    // The screen recorder's next reading waits on the clock only once the
    // one before came back from its worker: the clock moves on until it came.
    ASSERT_TRUE(executor.runUntil([&] {
        executor.advance(100ms);
        return videoEnded(VideoEnd::lowDiskSpace);
    }));
    ASSERT_TRUE(executor.runUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<NotificationKind>{videoEndedNotice(VideoEnd::lowDiskSpace)});
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Recording>(recorder->session().get().state));
    // Stopped here, so that no capture thread posts to the executor as the fixture goes.
    complete(recorder->stop(RecordingEnd::stop));
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(RecordingVideo, AStopWhileTheScreenStartsStopsTheStreamOnceItRuns) {
    screen->holdStart = true;
    const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::window));
    ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
    ASSERT_TRUE(picker->answer(window()));
    ASSERT_TRUE(executor.runUntil([&] { return !screen->streams.empty() && bool(screen->streams[0]->pendingStart); }));
    awaitCaptures(1);
    send(0, 0, 250);
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(screen->streams[0]->stops, 0) << "nothing has started yet";

    std::exchange(screen->streams[0]->pendingStart, nullptr)(nullptr);
    ASSERT_TRUE(executor.runUntil([&] { return starting.isDone(); }));
    EXPECT_EQ(screen->streams[0]->stops, 1);
    EXPECT_TRUE(idle());
    const int reads = freeBytesReads;
    executor.advance(30s);
    EXPECT_EQ(freeBytesReads, reads) << "no free-space check runs on";
}

TEST_F(RecordingVideo, EventsDuringTheSaveAreIgnored) {
    startWindowRecording();
    send(0, 0, 250);
    screen->holdStop = true;
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::stop));
    ASSERT_TRUE(executor.runUntil([&] { return bool(screen->streams[0]->pendingStop); }));
    output().sample(FrameStatus::stopped, std::nullopt);
    executor.runPending();
    screen->streams[0]->pendingStop();
    ASSERT_TRUE(executor.runUntil([&] { return stopping.isDone(); }));
    EXPECT_EQ(loggedCount(": video ended ("), 0);
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(RecordingVideo, TheMovieGetsEveryCaptureSampleInOrderAcrossQuickPauses) {
    startWindowRecording();
    // Each chunk's samples tell its capture and place apart.
    const auto distinct = [](std::size_t index) {
        CapturedAudio chunk{index * test::chunkNanos, {{1, std::vector<float>(480, float(index + 1) / 1024)}}};
        return chunk;
    };
    std::vector<float> sent;
    const auto deliver = [&](std::size_t capture, std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count; ++i) {
            const CapturedAudio chunk = distinct(i);
            sent.insert(sent.end(), chunk.buffers[0].samples.begin(), chunk.buffers[0].samples.end());
            audio->captures()[capture].chunks->send(chunk);
        }
    };
    deliver(0, 0, 120);
    recorder->pause();
    recorder->resume();
    awaitCaptures(2);
    deliver(1, 120, 120);
    recorder->pause();
    complete(recorder->stop(RecordingEnd::stop));
    const std::vector<float> joined = movie.joinedAudio();
    ASSERT_GE(joined.size(), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), joined.begin()));
    EXPECT_TRUE(movie.audioIsContiguous());
}

// After a resume or a device change the capture before may take seconds to
// stop, and the new capture's sound reaches the movie only after its last:
// the screen's pictures go in from the new capture's start all the same.
TEST_F(RecordingVideo, TheNewCapturesPicturesGoInWhileTheOneBeforeTakesItsTimeToStop) {
    const auto now = [] { return std::uint64_t(hostNanos()); };
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "a resume" : "a device change");
        const std::size_t made = audio->captures().size();
        startWindowRecording();
        const std::size_t framesBefore = movie.video.size();
        // Sound on the host clock the frames are stamped on.
        const std::uint64_t began = now() - 100 * test::chunkNanos;
        sendTimedSound(made, began, 0, 100);
        awaitSoundTaken();
        audio->holdStops();
        if (resume) {
            recorder->pause();
            recorder->resume();
        } else {
            changeDevicesUntil([&] { return audio->captures().size() == made + 2; });
        }
        awaitCaptures(made + 2);
        const std::uint64_t resumed = now();
        // The capture before gives its sound up to its stop, while it stops;
        // the new one's runs from when it was made.
        const test::FakeAudioDevices::Made before = audio->captures()[made];
        ASSERT_TRUE(executor.runUntil([&] { return *before.stopAskedAt != 0; }));
        const std::size_t last = std::size_t((*before.stopAskedAt - began + test::chunkNanos - 1) / test::chunkNanos);
        sendTimedSound(made, began + 100 * test::chunkNanos, 100, last - 100);

        FramePool pool(VideoFrameSize::fitting(640, 360), FramePool::screenPictures);
        sendPictures(pool, resumed, 15);
        audio->releaseStops();
        ASSERT_TRUE(executor.runUntil([&] { return bool(*before.stopped); }));
        sendTimedSound(made + 1, audio->captures()[made + 1].madeAt, last, 100);
        sendPictures(pool, resumed + 15 * frameInterval, 15);
        complete(recorder->stop(RecordingEnd::stop));

        // Each at the grid time after the one before, but where the new
        // capture's first sound places the pictures with it: the sound since
        // the movie was told of the stop and the resume is in the movie, so
        // they move on by that, and none lands on a picture before.
        const auto slot = [&](std::size_t i) {
            return (movie.video[i].mediaNanos + frameInterval / 2) / frameInterval;
        };
        ASSERT_EQ(movie.video.size() - framesBefore, 30u);
        int movedOn = 0;
        for (std::size_t i = framesBefore + 1; i < movie.video.size(); ++i) {
            EXPECT_GE(slot(i), slot(i - 1) + 1) << "picture " << i - framesBefore;
            if (slot(i) != slot(i - 1) + 1) ++movedOn;
        }
        EXPECT_LE(movedOn, 1);
        reports.clear();
    }
}

// Quick Pauses and Resumes and device changes, one after the other, each
// new capture made as slowly as on a busy machine: a capture's sound runs
// from the start of its making to its stop, and each picture stands on the
// movie's grid where that sound places it, within 10 ms, after every new
// capture as before the first.
TEST_F(RecordingVideo, PicturesStayBesideTheSoundOverRepeatedQuickResumesAndChanges) {
    const auto now = [] { return std::uint64_t(hostNanos()); };
    // Lets the recorder run until the host clock has reached `at`.
    const auto until = [&](std::uint64_t at) { ASSERT_TRUE(executor.runUntil([&] { return now() >= at; })); };
    const auto slotNanos = [](std::uint64_t slot) { return slot * 1'000'000'000 / VideoFormat::framesPerSecond; };
    startWindowRecording();
    const std::uint64_t first = audio->captures()[0].madeAt;
    sendTimedSound(0, first, 0, 1);
    awaitSoundTaken();
    FramePool pool(VideoFrameSize::fitting(640, 360), FramePool::screenPictures);
    std::uint64_t soundBefore = 0;  // nanoseconds of sound the captures before gave
    std::size_t sent = 1;           // chunks of the running capture sent
    std::vector<std::uint64_t> due;  // where each picture sent belongs in the movie
    constexpr std::size_t resumes = 4;
    for (std::size_t capture = 0;; ++capture) {
        const std::uint64_t began = audio->captures()[capture].madeAt;
        // Three pictures a grid time apart, from the first grid time 20 ms
        // into this capture's sound, each captured where its sound has them.
        const std::uint64_t firstSlot = (soundBefore + 20'000'000) * VideoFormat::framesPerSecond / 1'000'000'000 + 1;
        std::uint64_t last = 0;
        for (std::uint64_t slot = firstSlot; slot < firstSlot + 3; ++slot) {
            due.push_back(slotNanos(slot));
            last = began + slotNanos(slot) - soundBefore;
            sendPictures(pool, last, 1);
        }
        until(last + 50'000'000);
        if (capture == resumes) break;
        audio->holdStops();
        audio->holdMakes();
        if (capture % 2 == 0) {
            recorder->pause();
            recorder->resume();
        } else {
            changeDevicesUntil([&] { return audio->heldMakes() == 1; });
        }
        const test::FakeAudioDevices::Made before = audio->captures()[capture];
        ASSERT_TRUE(executor.runUntil([&] { return *before.stopAskedAt != 0; }));
        const std::size_t chunks = std::size_t((*before.stopAskedAt - began + test::chunkNanos - 1) / test::chunkNanos);
        sendTimedSound(capture, began + sent * test::chunkNanos, sent, chunks - sent);
        soundBefore += chunks * test::chunkNanos;
        audio->releaseStops();
        ASSERT_TRUE(executor.runUntil([&] { return bool(*before.stopped); }));
        // The next capture takes 60 ms to be made.
        ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
        until(now() + 60'000'000);
        audio->releaseMakes();
        awaitCaptures(capture + 2);
        sent = 0;
    }
    const std::uint64_t began = audio->captures()[resumes].madeAt;
    sendTimedSound(resumes, began, 0, std::size_t((now() - began) / test::chunkNanos));
    complete(recorder->stop(RecordingEnd::stop));

    ASSERT_EQ(movie.video.size(), due.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        EXPECT_NEAR(double(movie.video[i].mediaNanos), double(due[i]), 10e6)
            << "picture " << i << ", after " << i / 3 << " new captures";
    }
}

}  // namespace
}  // namespace ruvel
