// The pictures a window or screen recording keeps while the program shares
// its cores with a busy neighbour, as a meeting recorder shares them with a
// video call. The program is WindowRecordingDriver.cpp (`ruvel`'s own entry
// function with a hook that records the window or the screen named here for
// 30 s, in a smoke run 3 s) under an X server of the benchmark's own (Xvfb,
// 1600×1000) and a PulseAudio daemon of its own (a null sink and a sine
// microphone), over an empty archive, with no tray.
// The window is the benchmark's: 960×540 for a window recording, the whole
// screen for a screen recording, repainted 30 times a second with each of
// its blocks in a colour of its own and a bar that moves, so that every capture
// differs from the one before and the encoder has detail to code. The
// program runs on two of the CPUs this process may use, the last two
// (`taskset`); the X server, the sound server and the window on any.
// - BM_Recording/{screen,window}_loaded: beside `stress-ng --cpu 2` on those
//   two CPUs and a worker of its own on each other CPU, as on a busy
//   machine, so that a thread that leaves the two finds no idle CPU either.
// - BM_Recording/{screen,window}_idle: the reference, the same recording with
//   the CPUs left alone.
// The movie is read back with FFmpeg: `kept_percent` is its pictures over 15
// a second of its sound's length; `first_gap_ms` the time from its first
// picture, which the movie shows from the sound's start, to the next: how
// late the capture's first picture came; `longest_gap_ms` the longest time
// between two pictures after that, the last counted to the sound's end;
// `gaps_over_200ms` how many such times passed 200 ms; the worst run's
// figure of each, with `worst_gap_at_s` where its longest gap began.
//
// The generated files go to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep them in.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "Capture/MovieProbe.h"
#include "ProgramRun.h"
#include "Smoke.h"
#include "Support/BackgroundProcess.h"
#include "Support/PulseDaemon.h"
#include "Support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string title = "Weekly sync \u2013 caf\u00e9 \u2615";
// The display's row in the chooser holds its size.
const std::string screenSize = "1600 \u00d7 1000";

const fs::path& folder() {
    static const fs::path chosen = bench::folderFor("WindowRecordingBench");
    return chosen;
}

std::string written(const fs::path& file) { return fs::exists(file) ? test::readFile(file) : std::string(); }

// A window that shows a new picture every 1/30 s until it goes, from a
// thread and a connection of its own: blocks of eight colours, each
// recoloured each time, and a bar that moves.
class MovingWindow {
public:
    MovingWindow(const std::string& display, std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height)
        : connection_(xcb_connect(display.c_str(), nullptr)), width_(width), height_(height) {
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("no X server at " + display);
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t name = atom("_NET_WM_NAME");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, name, atom("UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        paint_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, paint_, window_, 0, nullptr);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        thread_ = std::thread([this] { run(); });
    }
    ~MovingWindow() {
        done_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }
    MovingWindow(const MovingWindow&) = delete;
    MovingWindow& operator=(const MovingWindow&) = delete;

private:
    static constexpr std::uint16_t blockWidth = 40, blockHeight = 20;

    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }
    void fill(std::uint32_t rgb, const std::vector<xcb_rectangle_t>& areas) {
        xcb_change_gc(connection_, paint_, XCB_GC_FOREGROUND, &rgb);
        xcb_poly_fill_rectangle(connection_, window_, paint_, static_cast<std::uint32_t>(areas.size()), areas.data());
    }
    static std::uint32_t mixed(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        std::uint32_t h = a * 0x9e3779b1u ^ b * 0x85ebca77u ^ c * 0xc2b2ae3du;
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        return h ^ h >> 12;
    }
    void run() {
        auto due = Clock::now();
        std::vector<std::vector<xcb_rectangle_t>> byColour(8);
        for (std::uint32_t turn = 0; !done_; ++turn) {
            for (auto& areas : byColour) areas.clear();
            for (std::uint16_t top = 0; top < height_; top += blockHeight) {
                for (std::uint16_t left = 0; left < width_; left += blockWidth) {
                    const std::uint32_t h = mixed(left, top, turn);
                    byColour[h % 8].push_back(xcb_rectangle_t{static_cast<std::int16_t>(left),
                                                              static_cast<std::int16_t>(top), blockWidth, blockHeight});
                }
            }
            for (std::uint32_t colour = 0; colour < byColour.size(); ++colour) {
                fill(0x203040 + (colour * 0x1b1725 & 0x7f7f7f), byColour[colour]);
            }
            fill(0xf0f0f0, {xcb_rectangle_t{static_cast<std::int16_t>(turn * 16 % width_), 0, 40, height_}});
            xcb_flush(connection_);
            due += 33ms;
            std::this_thread::sleep_until(due);
        }
    }

    xcb_connection_t* connection_;
    std::uint16_t width_, height_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t paint_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The screen and a sound server, made once for every run.
struct Desktop {
    test::XvfbServer screen{"1600x1000x24"};
    test::PulseDaemon sound;

    Desktop() {
        if (!screen.running()) throw std::runtime_error("no X server: " + screen.failure());
        if (!sound.running()) throw std::runtime_error("no sound server: " + sound.failure());
    }
};

Desktop& desktop() {
    static Desktop made;
    return made;
}

// The CPUs this process may use, as taskset takes them: the last two, for
// the program, and the others.
struct Cpus {
    std::string program;
    std::string others;
    int otherCount = 0;
};

Cpus cpus() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) throw std::runtime_error("no CPU affinity");
    std::vector<int> numbers;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) numbers.push_back(cpu);
    }
    if (numbers.size() < 2) throw std::runtime_error("fewer than two CPUs");
    Cpus split;
    split.program = std::to_string(numbers[numbers.size() - 2]) + "," + std::to_string(numbers.back());
    for (std::size_t i = 0; i + 2 < numbers.size(); ++i) {
        split.others += (i ? "," : "") + std::to_string(numbers[i]);
        ++split.otherCount;
    }
    return split;
}

struct Figures {
    double keptPercent = 0;
    double firstGapMs = 0;
    double longestGapMs = 0;
    double gapAtSeconds = 0;
    int gapsOver200Ms = 0;
};

// The pictures of the movie at `file` against its sound's length.
Figures measure(const fs::path& file) {
    const test::ProbedMovie movie = test::probeMovie(file);
    if (!movie.error.empty()) throw std::runtime_error(movie.error + ": " + file.string());
    const test::ProbedStream* video = nullptr;
    const test::ProbedStream* sound = nullptr;
    for (const test::ProbedStream& stream : movie.streams) {
        if (stream.type == AVMEDIA_TYPE_VIDEO) video = &stream;
        if (stream.type == AVMEDIA_TYPE_AUDIO) sound = &stream;
    }
    if (!video || !sound || video->pts.size() < 2 || sound->pts.empty()) {
        throw std::runtime_error("fewer than two pictures, or no sound");
    }
    const double begins = sound->seconds(*std::min_element(sound->pts.begin(), sound->pts.end()));
    const double ends = sound->seconds(sound->end);
    std::vector<double> times;
    for (const std::int64_t pts : video->pts) times.push_back(video->seconds(pts));
    std::sort(times.begin(), times.end());
    times.push_back(ends);
    Figures figures;
    figures.keptPercent = 100.0 * double(video->pts.size()) / ((ends - begins) * 15);
    figures.firstGapMs = (times[1] - times[0]) * 1000;
    for (std::size_t i = 2; i < times.size(); ++i) {
        const double gap = (times[i] - times[i - 1]) * 1000;
        // Three frame intervals are 200 ms, give or take the rounding of doubles.
        if (gap > 200 + 1e-6) ++figures.gapsOver200Ms;
        if (gap > figures.longestGapMs) {
            figures.longestGapMs = gap;
            figures.gapAtSeconds = times[i - 1] - begins;
        }
    }
    return figures;
}

// The movie of the one recording in `archive`.
fs::path movieIn(const fs::path& archive) {
    for (const auto& entry : fs::recursive_directory_iterator(archive)) {
        if (entry.path().filename() == "video.mov") return entry.path();
    }
    throw std::runtime_error("no movie in " + archive.string());
}

// One recording of the window or the screen over a fresh archive, beside a
// load or not; throws when a step fails.
Figures record(bool screen, bool loaded, double& seconds) {
    const fs::path run = bench::newNumberedFolder(
        folder(), std::string(screen ? "screen-" : "window-") + (loaded ? "loaded-" : "idle-"));
    const std::vector<std::string> environment =
        bench::programRun(run, desktop().screen.display(), desktop().sound.server());
    const Cpus cpus = ::cpus();
    std::vector<std::unique_ptr<test::BackgroundProcess>> load;
    if (loaded) {
        load.push_back(std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{"stress-ng", "--cpu", "2", "--taskset", cpus.program, "--quiet"}));
        // A smoke run leaves the other benchmarks, which run beside it, their CPUs.
        if (cpus.otherCount > 0 && !bench::smokeRun()) {
            load.push_back(std::make_unique<test::BackgroundProcess>(std::vector<std::string>{
                "stress-ng", "--cpu", std::to_string(cpus.otherCount), "--taskset", cpus.others, "--quiet"}));
        }
    }
    const std::chrono::seconds recorded = bench::sized(30s, 3s);
    const fs::path log = run / "program.log";
    const Clock::time_point begun = Clock::now();
    test::BackgroundProcess program(
        {"taskset", "-c", cpus.program, RUVEL_WINDOW_RECORDING_DRIVER, screen ? "screen" : "window",
         screen ? screenSize : title, std::to_string(recorded.count())},
        log, environment);
    while (written(log).find("\nsaved\n") == std::string::npos) {
        if (written(log).find("failed: ") != std::string::npos || !program.running() ||
            Clock::now() - begun > 120s + recorded * 2) {
            throw std::runtime_error("the recording was not saved\n" + written(log));
        }
        std::this_thread::sleep_for(50ms);
    }
    seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    program.stop();
    load.clear();
    return measure(movieIn(run / "archive"));
}

void BM_Recording(benchmark::State& state, bool screen, bool loaded) {
    try {
        const MovingWindow window = screen ? MovingWindow(desktop().screen.display(), 0, 0, 1600, 1000)
                                           : MovingWindow(desktop().screen.display(), 20, 20, 960, 540);
        Figures worst{100, 0, 0, 0, 0};
        for (auto _ : state) {
            double seconds = 0;
            const Figures figures = record(screen, loaded, seconds);
            state.SetIterationTime(seconds);
            worst.keptPercent = std::min(worst.keptPercent, figures.keptPercent);
            worst.firstGapMs = std::max(worst.firstGapMs, figures.firstGapMs);
            if (figures.longestGapMs > worst.longestGapMs) {
                worst.longestGapMs = figures.longestGapMs;
                worst.gapAtSeconds = figures.gapAtSeconds;
            }
            worst.gapsOver200Ms = std::max(worst.gapsOver200Ms, figures.gapsOver200Ms);
        }
        state.counters["kept_percent"] = worst.keptPercent;
        state.counters["first_gap_ms"] = worst.firstGapMs;
        state.counters["longest_gap_ms"] = worst.longestGapMs;
        state.counters["worst_gap_at_s"] = worst.gapAtSeconds;
        state.counters["gaps_over_200ms"] = worst.gapsOver200Ms;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK_CAPTURE(BM_Recording, screen_loaded, true, true)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::sized(3, 1));
BENCHMARK_CAPTURE(BM_Recording, window_loaded, false, true)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::sized(3, 1));
BENCHMARK_CAPTURE(BM_Recording, screen_idle, true, false)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::sized(3, 1));
BENCHMARK_CAPTURE(BM_Recording, window_idle, false, false)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::sized(3, 1));

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::create_directories(folder());
    return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, folder());
}
