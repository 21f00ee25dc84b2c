#include <gtest/gtest.h>
#include <sched.h>
#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Audio/OggOpusEncoder.h"
#include "Base/ThreadExecutor.h"
#include "Base/Workers.h"
#include "Support/Goertzel.h"
#include "MovieProbe.h"
#include "MovieSound.h"
#include "Record/AudioPipeline.h"
#include "Record/HostTime.h"
#include "Record/ScreenRecorder.h"
#include "ScreenStreams.h"
#include "Support/FakePortal.h"
#include "Support/PipeWireServer.h"
#include "Support/PulseDaemon.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/TestWindow.h"
#include "Support/XvfbServer.h"
#include "movie/FfmpegMovie.h"
#include "capture/PortalScreenCapture.h"
#include "capture/PulseAudioDevices.h"
#include "capture/X11ScreenCapture.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds recordFor = 3s;

Task<std::optional<std::uint64_t>> plentyFree() { co_return 100'000'000'000; }

struct Recorded {
    std::optional<MovieWritten> written;
    std::string failure;
    // Seconds from the movie's start to when its end was asked for and to
    // when it came: a busy machine sleeps longer than asked.
    double endAsked = 0;
    double ended = 0;
};

// A screen recorder of what `mode` picks, started; on the executor.
Task<std::shared_ptr<ScreenRecorder>> pickedAndStarted(ScreenRecorder::Platform platform, ScreenPicking* picking,
                                                       RecordingMode mode, std::filesystem::path file) {
    std::optional<PickedContent> picked = co_await picking->pick(mode);
    if (!picked) throw std::runtime_error("nothing was picked");
    auto recorder = ScreenRecorder::make(platform, std::move(*picked), file, plentyFree);
    co_await recorder->start();
    co_return recorder;
}

// Picks, starts, records for three seconds with the movie's clock opened by
// audio, and ends; on the executor, as the recorder does. `midway` runs
// halfway through.
Task<void> recordMovie(ScreenRecorder::Platform platform, ScreenPicking* picking, RecordingMode mode,
                       std::filesystem::path file, std::function<void()> midway, std::promise<Recorded>* done) {
    Recorded recorded;
    try {
        auto recorder = co_await pickedAndStarted(platform, picking, mode, file);
        // Frames outside a stretch are dropped: audio anchored now opens one.
        // Anchored once the stream runs, so a start slowed by a busy machine
        // leaves the three seconds whole.
        const std::int64_t started = hostNanos();
        recorder->movie()->appendAudio(std::vector<float>(3 * MovieSink::sampleRate), 0, std::uint64_t(started));
        co_await sleep(recordFor / 2);
        if (midway) midway();
        co_await sleep(recordFor / 2);
        recorded.endAsked = double(hostNanos() - started) / double(hostNanosPerSecond);
        std::optional<MovieWritten> written = co_await recorder->end();
        recorded.ended = double(hostNanos() - started) / double(hostNanosPerSecond);
        recorded.written = std::move(written);
    } catch (const std::exception& error) {
        recorded.failure = error.what();
    }
    done->set_value(std::move(recorded));
}

// Records for `duration` with the sound of a capture on `devices` carried
// by the audio pipeline into the movie and into `audioFile`, as the recorder
// does; on the executor.
Task<void> recordMovieWithSound(ScreenRecorder::Platform platform, ScreenPicking* picking, RecordingMode mode,
                                std::filesystem::path file,
                                std::filesystem::path audioFile, PulseAudioDevices* devices,
                                std::chrono::milliseconds duration, std::promise<Recorded>* done) {
    Recorded recorded;
    try {
        auto recorder = co_await pickedAndStarted(platform, picking, mode, file);
        AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(audioFile), recorder->movie());
        const std::unique_ptr<AudioCapture> capture = devices->makeCapture();
        pipeline.beginStretch();
        std::jthread consumer([&] {
            while (auto cycle = capture->chunks()->receive({}, 10s)) {
                pipeline.add(*cycle, capture->sampleRate(), capture->microphoneBuffers());
            }
        });
        co_await sleep(duration);
        capture->stop();
        consumer.join();
        pipeline.finish();
        std::optional<MovieWritten> written = co_await recorder->end();
        recorded.written = std::move(written);
    } catch (const std::exception& error) {
        recorded.failure = error.what();
    }
    done->set_value(std::move(recorded));
}

// Records through `picker` and `source` and reads the movie back.
test::ProbedMovie recordThreeSeconds(ScreenPicker& picker, ScreenSource& source, RecordingMode mode,
                                     const std::filesystem::path& file, Recorded& recorded,
                                     std::function<void()> midway = {}) {
    ThreadExecutor executor("Ruvel.test");
    Workers workers;
    ScreenPicking picking(picker);
    std::promise<Recorded> done;
    auto future = done.get_future();
    spawn(executor, recordMovie({executor, workers, source, FfmpegMovie::makeSink}, &picking, mode, file,
                                std::move(midway), &done));
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the recording did not end within 30 s";
        std::abort();  // the task still refers to this frame's promise
    }
    recorded = future.get();
    EXPECT_EQ(recorded.failure, "");
    return test::probeMovie(file);
}

// What a three-second movie must be however busy the machine, which can
// promise no frame count: HEVC frames of the fitted size at rising times, no
// two within one frame interval, over the time recorded (three seconds on an
// idle machine), with the sound.
const test::ProbedStream* expectThreeSecondMovie(const test::ProbedMovie& movie, int width, int height,
                                                 const Recorded& recorded) {
    const std::optional<MovieWritten>& written = recorded.written;
    EXPECT_EQ(movie.error, "");
    EXPECT_TRUE(written);
    const test::ProbedStream* video = nullptr;
    const test::ProbedStream* audio = nullptr;
    for (const auto& stream : movie.streams) {
        if (stream.type == AVMEDIA_TYPE_VIDEO) video = &stream;
        if (stream.type == AVMEDIA_TYPE_AUDIO) audio = &stream;
    }
    EXPECT_NE(audio, nullptr);
    if (!video || !written) {
        ADD_FAILURE() << "no video";
        return nullptr;
    }
    EXPECT_EQ(video->codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(video->width, width);
    EXPECT_EQ(video->height, height);
    EXPECT_EQ(video->decodedFrames, written->frames);
    EXPECT_GE(written->frames, 2);
    const auto interval = av_rescale_q(1, {1, VideoFormat::framesPerSecond}, video->timeBase);
    for (std::size_t i = 1; i < video->pts.size(); ++i) {
        EXPECT_GE(video->pts[i] - video->pts[i - 1], interval)
            << "frames " << i - 1 << " and " << i << " at " << video->pts[i - 1] << " and " << video->pts[i];
    }
    for (const double seconds : {video->durationSeconds(), double(written->durationMs) / 1000}) {
        EXPECT_GT(seconds, recorded.endAsked - 0.5);
        EXPECT_LT(seconds, recorded.ended + 0.5);
    }
    return video;
}

// The Y that a window of 0xRRGGBB takes in the movie: BT.709, video range.
int lumaOf(std::uint32_t rgb) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return static_cast<int>(16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255 + 0.5);
}

// Paints a window through a connection of its own, as another program
// would; a repaint only sends its requests, so the executor it runs on never
// waits for a busy server.
class Painter {
public:
    explicit Painter(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~Painter() { xcb_disconnect(connection_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void repaint(xcb_window_t window, std::uint32_t rgb) {
        xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

// Busy loops, one a CPU, on the last `cpus` of the CPUs this thread may use,
// to which it and every thread it makes while the load lives are held: the
// recorder's threads wait their turn as beside another program's load. The
// loops end, at the latest after a minute, and the thread's CPUs come back
// as it goes.
class CpuLoad {
public:
    explicit CpuLoad(int cpus) {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t held;
        CPU_ZERO(&held);
        int taken = 0;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < cpus; --cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
        }
        ::sched_setaffinity(0, sizeof held, &held);
        for (int i = 0; i < taken; ++i) {
            loops_.emplace_back([](std::stop_token stop) {
                const auto end = std::chrono::steady_clock::now() + 60s;
                while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) {
                }
            });
        }
    }
    ~CpuLoad() {
        loops_.clear();
        ::sched_setaffinity(0, sizeof before_, &before_);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    cpu_set_t before_;
    std::vector<std::jthread> loops_;
};

// The tests' shared X server, else one of the case's own started in `own`;
// empty when that one failed to start.
std::string sharedOrOwnDisplay(std::optional<test::XvfbServer>& own) {
    std::string display = test::sharedDisplay();
    if (!display.empty()) return display;
    own.emplace();
    return own->running() ? own->display() : std::string();
}

// The same movie on an idle machine and beside a CPU load that shares the
// recorder's CPUs: there, a capture held up must not put two frames within
// a frame interval (which FFmpeg's own tools refuse), and the movie still
// shows the window as it is, blue and then white.
TEST(ScreenMovie, AWindowOnTheXServerMakesAThreeSecondMovie) {
    std::optional<test::XvfbServer> own;
    const std::string display = sharedOrOwnDisplay(own);
    RUVEL_NEED_SERVICE(!display.empty(), "Xvfb: " + own->failure());
    constexpr std::uint32_t blue = 0x3C8CDC;
    constexpr std::uint32_t white = 0xF0F0F0;
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "beside a CPU load" : "on an idle machine");
        test::TestWindow window(display, "Movie window", 640, 360, blue);
        X11ScreenCapture capture(display, std::make_shared<test::TitleChooser>("Movie window"));
        test::TempDir folder;
        Recorded recorded;
        Painter painter(display);
        std::optional<CpuLoad> load;
        if (loaded) load.emplace(2);
        const auto movie = recordThreeSeconds(capture, capture, RecordingMode::window, folder / "video.mov.part",
                                              recorded, [&] { painter.repaint(window.id(), white); });
        load.reset();
        const test::ProbedStream* video = expectThreeSecondMovie(movie, 640, 360, recorded);
        if (!video) continue;
        ASSERT_FALSE(video->centreLuma.empty());
        EXPECT_NEAR(video->centreLuma.front(), lumaOf(blue), 8);
        EXPECT_NEAR(video->centreLuma.back(), lumaOf(white), 8);
    }
}

// The computer's sound beside the sound server's sine source, which
// delivers two seconds at a time: a tone played all through the recording is
// in every half second of the movie's sound once the sound could reach it.
TEST(ScreenMovie, TheMoviesSoundKeepsTheComputersSoundBesideABurstingMicrophone) {
    test::PulseDaemon daemon;
    RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure());
    std::optional<test::XvfbServer> own;
    const std::string display = sharedOrOwnDisplay(own);
    RUVEL_NEED_SERVICE(!display.empty(), "Xvfb: " + own->failure());
    test::TestWindow window(display, "Sound window", 320, 240, 0x3C8CDC);
    X11ScreenCapture capture(display, std::make_shared<test::TitleChooser>("Sound window"));
    PulseAudioDevices devices(daemon.server());
    test::TempDir folder;
    const auto tone = daemon.playTone(1000, 0.3f, 12);
    ThreadExecutor executor("Ruvel.test");
    Workers workers;
    ScreenPicking picking(capture);
    std::promise<Recorded> done;
    auto future = done.get_future();
    spawn(executor, recordMovieWithSound({executor, workers, capture, FfmpegMovie::makeSink}, &picking,
                                         RecordingMode::window, folder / "video.mov.part", folder / "audio.ogg",
                                         &devices, 8s, &done));
    if (future.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the recording did not end within 60 s";
        std::abort();  // the task still refers to this frame's promise
    }
    const Recorded recorded = future.get();
    ASSERT_EQ(recorded.failure, "");
    ASSERT_TRUE(recorded.written);

    const test::MovieSound sound = test::movieSound(folder / "video.mov.part");
    ASSERT_EQ(sound.error, "");
    ASSERT_EQ(sound.sampleRate, 48000);
    // The microphone's first delivery came before any sound could; the
    // second, up to two seconds later, brings the sound since the start; the
    // last may not come before the stop.
    const test::ToneWindows found = test::toneWindows(sound.samples, 1000, 440, sound.sampleRate);
    EXPECT_GE(found.first, 0);
    EXPECT_LT(found.first, 4.5);
    EXPECT_GE(found.after, 6);
    EXPECT_EQ(found.missing, "") << "the tone is missing in the windows from these seconds, of " << found.after;
}

TEST(ScreenMovie, APortalScreenCastMakesAThreeSecondMovie) {
    test::SessionBus bus;
    RUVEL_NEED_SERVICE(bus.running(), "dbus-daemon: " + bus.failure());
    std::optional<test::PipeWireSocket> pipewire = test::sharedPipeWire();
    std::optional<test::PipeWireServer> own;
    if (!pipewire) {
        own.emplace(bus.address());
        RUVEL_NEED_SERVICE(own->running(), "PipeWire: " + own->failure());
        pipewire = own->socket();
    }
    test::VideoNode node(*pipewire, 320, 240, 0x1E8C82);
    ASSERT_NE(node.id(), 0u);
    test::FakePortal portal(bus.address(), {0, node.id(), std::pair{320, 240}, 7, pipewire});
    ASSERT_TRUE(portal.running()) << portal.failure();
    PortalScreenCapture capture(bus.address());
    test::TempDir folder;
    Recorded recorded;
    const auto movie = recordThreeSeconds(capture, capture, RecordingMode::screen, folder / "video.mov.part", recorded);
    expectThreeSecondMovie(movie, 320, 240, recorded);
    // The recorder's end set the picker inactive: the session closes.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (portal.openSessions() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(portal.openSessions(), 0u);
}

}  // namespace
}  // namespace ruvel
