// How promptly a recording's video answers on its page, through the
// program's player and media engine (the player module, QtMultimedia's
// FFmpeg backend) into a PulseAudio daemon of the benchmark's own, offscreen.
// The movie is written as the recorder writes it (the movie module): 1280×720
// at 15 pictures a second for 10 s, its sound a second longer, as a
// microphone that delivers in bursts leaves it.
// - BM_Play/pause: the reference, Play from a pause at 2 s: the time from the
//   call to the first position that moves.
// - BM_Play/end: Play once the video has played to its end: the same time.
// - BM_ShowPausedPage: a paused video's page shown again (its picture's
//   receiver taken away and a new one given): the time to the new receiver's
//   picture, and the GUI thread's CPU time inside the call (`call_us`).
// - BM_PlayPastLastPicture: the process's CPU time against the wall time
//   while the sound plays on past the last picture (`cpu_per_wall`).
// - BM_LoadAfterPause/<ms>: another recording loaded <ms> after a pause of
//   the playing video: the time inside the call, which holds the GUI thread,
//   and until the length is in (`ready_ms`); /0 is the reference, a load
//   where nothing played before.
// - BM_EndAfterPause: the player and its engine going 10 ms after a pause,
//   as at quit: the time inside the destructor.
// - BM_OpenLong/movie: the page of a two-hour screen recording opened, its
//   movie in the recorder's 2-s fragments: the time inside the load
//   (`load_ms`), the longest hold of the GUI thread until its length and
//   first picture are in (`gap_ms`), and FFmpeg's own open of the file, as
//   the engine makes it beside the media library's (`open_ms`, timed apart).
//   BM_OpenLong/audio is the reference: two hours of Ogg Opus.
// Times are wall times on the GUI thread's event loop.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>

#include "Base/ScopeExit.h"
#include "BenchFolder.h"
#include "GuiGap.h"
#include "Platform/LoadedModule.h"
#include "Shell/Player.h"
#include "Smoke.h"
#include "Support/NumberedMovie.h"
#include "Support/OpusFiles.h"
#include "Support/PulseDaemon.h"
#include "Support/RunUntil.h"
#include "ThreadCpu.h"

namespace {

using namespace ruvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr test::MovieLength length{10, 11};

fs::path folder() {
    static const fs::path made = bench::folderFor("ruvel-playback-start-bench");
    return made;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void waitFor(const std::function<bool()>& done) {
    if (!test::runUntil(done, std::chrono::seconds(30))) throw std::runtime_error("the player did not get there");
}

// The sound server, the movie and the player, made once for every benchmark.
struct Rig {
    test::PulseDaemon daemon;
    fs::path movie = folder() / "video.mov";
    std::unique_ptr<Player> player;
    // Every receiver given, alive as long as the player may call it.
    std::list<int> pictures;

    Rig() {
        if (!daemon.running()) throw std::runtime_error("no PulseAudio daemon: " + daemon.failure());
        setenv("PULSE_SERVER", daemon.server().c_str(), 1);
        fs::remove(movie);
        test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {1280, 720}, length);
        if (!fs::exists(movie)) throw std::runtime_error("no movie written");
        player = std::make_unique<Player>(loadedMediaEngine(playerModule));
    }

    // A new receiver; its count of pictures.
    int& receive() {
        int& count = pictures.emplace_back(0);
        player->attachVideo([&count](const QImage&) { ++count; });
        return count;
    }

    // Loaded at `at`, paused, with its picture there.
    void loadPaused(double at) {
        const int& shown = receive();
        player->load({movie}, at, false);
        waitFor([&] { return player->duration.get() > 0 && shown > 0; });
    }
};

// Made at the first benchmark; ended by main while the application lives:
// a player left to the exit handlers plays on into QtMultimedia's own
// teardown of its sound client.
std::unique_ptr<Rig>& madeRig() {
    static std::unique_ptr<Rig> made;
    return made;
}

Rig& rig() {
    std::unique_ptr<Rig>& made = madeRig();
    if (!made) made = std::make_unique<Rig>();
    return *made;
}

void BM_Play(benchmark::State& state, bool atEnd) {
    Rig& r = rig();
    for (auto _ : state) {
        if (atEnd) {
            r.player->load({r.movie}, length.sound - 0.3, true);
            waitFor([&] { return r.player->duration.get() > 0 && !r.player->isPlaying.get(); });
        } else {
            r.loadPaused(2);
        }
        const double from = r.player->time.get();
        const auto played = Clock::now();
        r.player->play();
        // At the end, the play starts from the start.
        waitFor([&] { return r.player->time.get() != (atEnd ? 0 : from); });
        state.SetIterationTime(seconds(played));
        r.player->stop();
    }
}
BENCHMARK_CAPTURE(BM_Play, pause, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(BM_Play, end, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ShowPausedPage(benchmark::State& state) {
    Rig& r = rig();
    r.loadPaused(5);
    double callSeconds = 0;
    for (auto _ : state) {
        const auto shown = Clock::now();
        const double cpu = bench::threadCpuSeconds();
        r.player->attachVideo({});
        const int& pictures = r.receive();
        callSeconds += bench::threadCpuSeconds() - cpu;
        waitFor([&] { return pictures > 0; });
        state.SetIterationTime(seconds(shown));
    }
    state.counters["call_us"] = callSeconds * 1e6 / double(state.iterations());
    r.player->stop();
}
BENCHMARK(BM_ShowPausedPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlayPastLastPicture(benchmark::State& state) {
    Rig& r = rig();
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        r.player->load({r.movie}, length.pictures - 0.5, true);
        waitFor([&] { return r.player->time.get() > length.pictures; });
        const auto from = Clock::now();
        const double before = processCpuSeconds();
        waitFor([&] { return !r.player->isPlaying.get(); });
        cpu += processCpuSeconds() - before;
        wall += seconds(from);
        state.SetIterationTime(seconds(from));
        r.player->stop();
    }
    state.counters["cpu_per_wall"] = cpu / wall;
}
BENCHMARK(BM_PlayPastLastPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(5, 1));

// Plays the movie from 2 s and pauses it on its way.
void playAndPause(Player& player, const fs::path& movie) {
    player.load({movie}, 2, true);
    waitFor([&] { return player.time.get() > 2.3; });
    player.pause();
}

void pauseFor(std::chrono::milliseconds delay) {
    test::runUntil([] { return false; }, delay);
}

void BM_LoadAfterPause(benchmark::State& state) {
    Rig& r = rig();
    const std::chrono::milliseconds delay(state.range(0));
    double ready = 0;
    for (auto _ : state) {
        if (delay.count() > 0) {
            playAndPause(*r.player, r.movie);
            pauseFor(delay);
        }
        const auto loaded = Clock::now();
        r.player->load({r.movie}, 0, false);
        state.SetIterationTime(seconds(loaded));
        waitFor([&] { return r.player->duration.get() > 0; });
        ready += seconds(loaded);
        r.player->stop();
    }
    state.counters["ready_ms"] = ready * 1000 / double(state.iterations());
}
BENCHMARK(BM_LoadAfterPause)
    ->Arg(0)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized(8, 1));

void BM_EndAfterPause(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        auto player = std::make_unique<Player>(loadedMediaEngine(playerModule));
        playAndPause(*player, r.movie);
        pauseFor(std::chrono::milliseconds(10));
        const auto ended = Clock::now();
        player.reset();
        state.SetIterationTime(seconds(ended));
    }
}
BENCHMARK(BM_EndAfterPause)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(8, 1));

// Two hours of a 2-s piece copied end to end: of sound (Opus), or a movie
// with tiny pictures written by the movie writer, in its fragments. Made
// once, at a smoke run's size a minute.
fs::path twoHourFile(bool movie) {
    const fs::path piece = folder() / (movie ? "piece.mov" : "piece.ogg");
    const fs::path file = folder() / (movie ? "two-hours.mov" : "two-hours.ogg");
    if (fs::exists(file)) return file;
    fs::remove(piece);
    if (movie) {
        test::writeNumberedMovie(loadedMovieSinks(movieModule), piece, {160, 90}, {2, 2});
    } else {
        test::encodeTone(piece, 2);
    }
    test::writeCopies(piece, file, bench::sized(3600, 30));
    if (!fs::exists(file)) throw std::runtime_error("FFmpeg could not copy " + piece.string());
    return file;
}

// FFmpeg's open of `file` alone, in milliseconds.
double ffmpegOpenMs(const fs::path& file) {
    const auto began = Clock::now();
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("FFmpeg cannot open it");
    avformat_close_input(&opened);
    return seconds(began) * 1000;
}

void BM_OpenLong(benchmark::State& state, bool movie) {
    Rig& r = rig();
    const fs::path file = twoHourFile(movie);
    double inside = 0;
    double longest = 0;
    double open = 0;
    for (auto _ : state) {
        const int& pictures = r.receive();
        const auto opened = Clock::now();
        double call = 0;
        longest = std::max(longest, bench::longestGapMs(
                                        [&] {
                                            r.player->load({file}, 0, false);
                                            call = seconds(opened) * 1000;
                                        },
                                        [&] { return r.player->duration.get() > 0 && (!movie || pictures > 0); }));
        state.SetIterationTime(seconds(opened));
        inside += call;
        r.player->stop();
        open += ffmpegOpenMs(file);
    }
    const auto runs = double(state.iterations());
    state.counters["load_ms"] = inside / runs;
    state.counters["gap_ms"] = longest;
    state.counters["open_ms"] = open / runs;
}
BENCHMARK_CAPTURE(BM_OpenLong, audio, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized(5, 1));
BENCHMARK_CAPTURE(BM_OpenLong, movie, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized(5, 1));

}  // namespace

int main(int argc, char** argv) {
    preferFfmpegMediaBackend();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As the program draws: a video's pictures are converted on the processor.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication application(argc, argv);
    std::filesystem::create_directories(folder());
    const ruvel::ScopeExit endRig([] { madeRig().reset(); });
    return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, folder());
}
