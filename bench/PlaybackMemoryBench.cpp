// The memory a recording's playback leaves held: the resident size of the
// program once it has recorded a meeting, played it on its page and left the
// page, with nothing playing since. The program is PlaybackMemoryDriver.cpp
// (`ruvel`'s own entry function with a hook that walks those steps) under an
// X server of the benchmark's own with one 1600×1000 screen (Xvfb, the xcb
// platform) and a PulseAudio daemon of its own (a null sink and a sine
// microphone). Valid settings over an empty archive; no tray, so the main
// window shows from the start.
// - BM_LeftPage/screen: the recording films the screen (1600×1000 video with
//   sound), its page shows the video as it plays.
// - BM_LeftPage/audio: the reference, a recording of sound alone played on
//   its page the same way, so that the media libraries are loaded in both.
// Each run starts the program afresh over an empty archive, records 10 s
// (in a smoke run a second over the shortest recording kept) and reads /proc/<pid>/status: `left_MiB` is VmRSS
// when the page is left, `after_MiB` VmRSS 10 s later (1 s), `peak_MiB`
// VmHWM then. The counters are the means of the runs; the time is the walk's,
// from the start to the page left.
//
// The generated files go to a fresh folder in the system's temporary
// folder, removed at the end; RUVEL_BENCH_DIR names a folder to keep them in.
// Each walk has a new folder `run-<n>` there, those of earlier runs kept.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "ProgramRun.h"
#include "Record/RecordingStore.h"
#include "ResidentMemory.h"
#include "Support/BackgroundProcess.h"
#include "Support/PulseDaemon.h"
#include "Support/TempDir.h"
#include "Support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path& folder() {
    static const fs::path chosen = bench::folderFor("PlaybackMemoryBench");
    return chosen;
}

std::string written(const fs::path& file) { return fs::exists(file) ? test::readFile(file) : std::string(); }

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

struct Figures {
    double left = 0;
    double after = 0;
    double peak = 0;
    double walkSeconds = 0;
};

// One walk of the driver in `mode` over a fresh archive; throws when a step fails.
Figures walk(const std::string& mode) {
    // A folder of its own, kept folder or not: the walk reads its log for the
    // driver's steps and opens the one recording of its archive.
    const fs::path run = bench::newNumberedFolder(folder(), "run-");
    const std::vector<std::string> environment =
        bench::programRun(run, desktop().screen.display(), desktop().sound.server());
    const std::chrono::seconds recorded = bench::sized(
        10s, std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(RecordingStore::minimumDurationMs)) + 1s);
    const fs::path log = run / "program.log";
    const Clock::time_point begun = Clock::now();
    test::BackgroundProcess program({RUVEL_PLAYBACK_MEMORY_DRIVER, mode, std::to_string(recorded.count())}, log,
                                    environment);
    const std::string status = "/proc/" + std::to_string(program.pid()) + "/status";
    const auto fail = [&log](const std::string& what) { throw std::runtime_error(what + "\n" + written(log)); };
    // Recording, finishing the movie, loading and playing: a few times the recording.
    while (written(log).find("\nleft\n") == std::string::npos) {
        if (written(log).find("failed: ") != std::string::npos) fail("a step failed");
        if (Clock::now() - begun > 120s + recorded * 4 || !program.running()) fail("the page was not left");
        std::this_thread::sleep_for(20ms);
    }
    Figures figures;
    figures.walkSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
    figures.left = bench::statusMiB("VmRSS", status);
    std::this_thread::sleep_for(bench::sized<std::chrono::milliseconds>(10s, 1s));
    if (!program.running()) fail("the program ended");
    figures.after = bench::statusMiB("VmRSS", status);
    figures.peak = bench::statusMiB("VmHWM", status);
    program.stop();
    return figures;
}

void BM_LeftPage(benchmark::State& state, const std::string& mode) {
    try {
        Figures sum;
        int runs = 0;
        for (auto _ : state) {
            const Figures figures = walk(mode);
            state.SetIterationTime(figures.walkSeconds);
            sum.left += figures.left;
            sum.after += figures.after;
            sum.peak += figures.peak;
            ++runs;
        }
        state.counters["left_MiB"] = sum.left / runs;
        state.counters["after_MiB"] = sum.after / runs;
        state.counters["peak_MiB"] = sum.peak / runs;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK_CAPTURE(BM_LeftPage, screen, std::string("screen"))
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::sized(3, 1));
BENCHMARK_CAPTURE(BM_LeftPage, audio, std::string("audio"))
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(bench::sized(3, 1));

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::create_directories(folder());
    return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, folder());
}
