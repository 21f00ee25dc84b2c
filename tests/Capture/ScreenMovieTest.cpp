#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/ThreadExecutor.h"
#include "Base/Workers.h"
#include "MovieProbe.h"
#include "Record/HostTime.h"
#include "Record/ScreenRecorder.h"
#include "ScreenStreams.h"
#include "Support/FakePortal.h"
#include "Support/PipeWireServer.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/TestWindow.h"
#include "Support/XvfbServer.h"
#include "movie/FfmpegMovie.h"
#include "capture/PortalScreenCapture.h"
#include "capture/X11ScreenCapture.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

constexpr auto recordFor = 3s;

Task<std::optional<std::uint64_t>> plentyFree() { co_return 100'000'000'000; }

struct Recorded {
    std::optional<MovieWritten> written;
    std::string failure;
};

// Picks, starts, records for three seconds with the movie's clock opened by
// audio, and ends; on the executor, as the recorder does.
Task<void> recordMovie(ScreenRecorder::Platform platform, RecordingMode mode, std::filesystem::path file,
                       std::promise<Recorded>* done) {
    Recorded recorded;
    try {
        std::optional<ContentFilter> filter = co_await platform.picking.pick(mode);
        if (!filter) throw std::runtime_error("nothing was picked");
        auto recorder = ScreenRecorder::make(platform, *filter, file, plentyFree);
        co_await recorder->start();
        // Frames outside a stretch are dropped: audio anchored now opens one.
        // Anchored once the stream runs, so a start slowed by a busy machine
        // leaves the three seconds whole.
        recorder->movie()->appendAudio(std::vector<float>(3 * MovieSink::sampleRate), 0, std::uint64_t(hostNanos()));
        co_await sleep(recordFor);
        recorded.written = co_await recorder->end();
    } catch (const std::exception& error) {
        recorded.failure = error.what();
    }
    done->set_value(std::move(recorded));
}

// Records through `picker` and `source` and reads the movie back.
test::ProbedMovie recordThreeSeconds(ScreenPicker& picker, ScreenSource& source, RecordingMode mode,
                                     const std::filesystem::path& file, std::optional<MovieWritten>& written) {
    ThreadExecutor executor("Ruvel.test");
    Workers workers;
    ScreenPicking picking(picker);
    std::promise<Recorded> done;
    auto future = done.get_future();
    spawn(executor, recordMovie({executor, workers, picking, source, FfmpegMovie::makeSink}, mode, file, &done));
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the recording did not end within 30 s";
        std::abort();  // the task still refers to this frame's promise
    }
    Recorded recorded = future.get();
    EXPECT_EQ(recorded.failure, "");
    written = recorded.written;
    return test::probeMovie(file);
}

// About 45 HEVC frames of the fitted size over about 3 s, and the sound.
void expectThreeSecondMovie(const test::ProbedMovie& movie, int width, int height,
                            const std::optional<MovieWritten>& written) {
    ASSERT_EQ(movie.error, "");
    ASSERT_TRUE(written);
    const test::ProbedStream* video = nullptr;
    const test::ProbedStream* audio = nullptr;
    for (const auto& stream : movie.streams) {
        if (stream.type == AVMEDIA_TYPE_VIDEO) video = &stream;
        if (stream.type == AVMEDIA_TYPE_AUDIO) audio = &stream;
    }
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(video->width, width);
    EXPECT_EQ(video->height, height);
    EXPECT_EQ(video->decodedFrames, written->frames);
    EXPECT_GE(written->frames, 35);  // 15 a second, less the start's and end's share
    EXPECT_LE(written->frames, 47);
    EXPECT_NEAR(video->durationSeconds(), 3.0, 0.5);
    EXPECT_NEAR(double(written->durationMs), 3000, 500);
}

TEST(ScreenMovie, AWindowOnTheXServerMakesAThreeSecondMovie) {
    std::string display = test::sharedDisplay();
    std::optional<test::XvfbServer> own;
    if (display.empty()) {
        own.emplace();
        RUVEL_NEED_SERVICE(own->running(), "Xvfb: " + own->failure());
        display = own->display();
    }
    test::TestWindow window(display, "Movie window", 640, 360, 0x3C8CDC);
    X11ScreenCapture capture(display, std::make_shared<test::TitleChooser>("Movie window"));
    test::TempDir folder;
    std::optional<MovieWritten> written;
    const auto movie = recordThreeSeconds(capture, capture, RecordingMode::window, folder / "video.mov.part", written);
    expectThreeSecondMovie(movie, 640, 360, written);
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
    std::optional<MovieWritten> written;
    const auto movie = recordThreeSeconds(capture, capture, RecordingMode::screen, folder / "video.mov.part", written);
    expectThreeSecondMovie(movie, 320, 240, written);
    // The recorder's end set the picker inactive: the session closes.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (portal.openSessions() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(portal.openSessions(), 0u);
}

}  // namespace
}  // namespace ruvel
