// How soon a quit ends the program: from the quit to the end of the
// process, as its parent sees it. The program is QuitDriver.cpp (`ruvel`'s
// own entry function with a hook that readies it and clicks the panel's
// Quit row), against the bare Qt tray program of AppBench (BareTray.cpp)
// quitting on SIGTERM, all through one harness: an X server of the
// benchmark's own (Xvfb, the xcb platform), a session bus of its own where a
// fake status-notifier watcher plays the desktop's tray, and a PulseAudio
// daemon of its own with a null sink. `ruvel` runs with valid settings whose
// archive holds the 10,000 recordings of BenchArchive.h.
// - BM_Quit/<program>_<quit>_<before>: <quit> is `signal` (SIGTERM, from
//   the kill) or `panel` (the tray item clicked, the panel shown, its
//   "Quit Ruvel" row clicked half a second later: from the click); <before>
//   is `idle` (started, then left alone for 2 s) or `played` (a 1 s tone
//   played to its end through the media engine, the quit right after).
//   Each run starts the program afresh; its exit status must be 0. The
//   counters give the fastest and the slowest run; the CPU column is the
//   harness's own.
//
// The generated files go to a fresh folder in the system's temporary
// folder, removed at the end; RUVEL_BENCH_DIR names a folder to keep them in.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "Support/BackgroundProcess.h"
#include "Support/OpusFiles.h"
#include "Support/PulseDaemon.h"
#include "Support/TempDir.h"
#include "TrayDesktop.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Program { app, bare };
enum class Quit { signal, panel };
enum class Before { idle, played };

const fs::path& folder() {
    static const fs::path chosen = bench::folderFor("QuitBench");
    return chosen;
}

fs::path log() { return folder() / "program.log"; }
fs::path tone() { return folder() / "tone.ogg"; }

// The desktop and a sound server, made once for every run.
struct Desktop : bench::TrayDesktop {
    test::PulseDaemon sound;

    Desktop() {
        if (!sound.running()) throw std::runtime_error("no sound server: " + sound.failure());
    }
};

Desktop& desktop() {
    static Desktop made;
    return made;
}

// Valid settings over the generated archive, and the tone to play.
void prepare() {
    static const bool prepared = [] {
        bench::prepareAppFolders(folder());
        // A kept folder holds the last run's.
        fs::remove(tone());
        test::encodeTone(tone(), bench::sized(1.0, 0.3));
        return true;
    }();
    (void)prepared;
}

std::unique_ptr<test::BackgroundProcess> launch(Program program, Before before) {
    std::vector<std::string> environment = desktop().environment(folder());
    environment.push_back("PULSE_SERVER=" + desktop().sound.server());
    std::vector<std::string> arguments{RUVEL_BARE_TRAY};
    if (program == Program::app) {
        environment.push_back("RUVEL_HOME=" + (folder() / "app").string());
        arguments = before == Before::played ? std::vector<std::string>{RUVEL_QUIT_DRIVER, "played", tone().string()}
                                             : std::vector<std::string>{RUVEL_QUIT_DRIVER, "idle"};
    }
    fs::remove(log());
    return std::make_unique<test::BackgroundProcess>(arguments, log(), environment);
}

std::string written() { return fs::exists(log()) ? test::readFile(log()) : std::string(); }

// The time from the quit to the program's end, in seconds; throws when a step fails or the exit status is not 0.
double quitSeconds(Program program, Quit quit, Before before) {
    test::FakeStatusNotifierWatcher& watcher = desktop().watcher;
    const std::size_t known = watcher.items().size();
    const std::unique_ptr<test::BackgroundProcess> process = launch(program, before);
    const auto fail = [](const std::string& what) { throw std::runtime_error(what + "\n" + written()); };

    // Up: its tray item registered and, for `ruvel`, its start-up (and playback) done.
    const Clock::time_point begun = Clock::now();
    while (watcher.items().size() == known ||
           (program == Program::app && written().find("ready\n") == std::string::npos)) {
        if (written().find("playback failed") != std::string::npos) fail("the tone did not play");
        if (Clock::now() - begun > 60s || !process->running()) fail("the program did not come up");
        std::this_thread::sleep_for(5ms);
    }
    if (before == Before::idle) std::this_thread::sleep_for(bench::sized<std::chrono::milliseconds>(2s, 200ms));

    // Readable once the process has ended, reaped or not.
    const int ending = static_cast<int>(::syscall(SYS_pidfd_open, process->pid(), 0));
    if (ending < 0) fail("cannot watch the program's end");
    Clock::time_point quitAt = Clock::now();
    if (quit == Quit::signal) {
        quitAt = Clock::now();
        ::kill(process->pid(), SIGTERM);
    } else if (!watcher.activate(watcher.items()[known], 40, 10)) {
        ::close(ending);
        fail("the tray item did not answer Activate");
    }
    pollfd ended{ending, POLLIN, 0};
    const int polled = ::poll(&ended, 1, 30'000);
    const Clock::time_point endedAt = Clock::now();
    ::close(ending);
    if (polled != 1) fail("the program did not end within 30 s");
    if (process->running() || !process->status() || !WIFEXITED(*process->status()) ||
        WEXITSTATUS(*process->status()) != 0) {
        fail("the program did not end in order (status " + std::to_string(process->status().value_or(-1)) + ")");
    }
    if (quit == Quit::panel) {
        const std::string text = written();
        const std::size_t at = text.find("quit ");
        if (at == std::string::npos) fail("the panel's Quit was not clicked");
        quitAt = Clock::time_point(std::chrono::nanoseconds(std::stoll(text.substr(at + 5))));
    }
    return std::chrono::duration<double>(endedAt - quitAt).count();
}

void BM_Quit(benchmark::State& state, Program program, Quit quit, Before before) {
    try {
        prepare();
        double fastest = 1e9;
        double slowest = 0;
        for (auto _ : state) {
            const double seconds = quitSeconds(program, quit, before);
            state.SetIterationTime(seconds);
            fastest = std::min(fastest, seconds);
            slowest = std::max(slowest, seconds);
        }
        state.counters["fastest_ms"] = fastest * 1000;
        state.counters["slowest_ms"] = slowest * 1000;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK_CAPTURE(BM_Quit, ruvel_signal_idle, Program::app, Quit::signal, Before::idle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));
BENCHMARK_CAPTURE(BM_Quit, ruvel_signal_played, Program::app, Quit::signal, Before::played)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));
BENCHMARK_CAPTURE(BM_Quit, ruvel_panel_idle, Program::app, Quit::panel, Before::idle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));
BENCHMARK_CAPTURE(BM_Quit, ruvel_panel_played, Program::app, Quit::panel, Before::played)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));
BENCHMARK_CAPTURE(BM_Quit, bare_signal_idle, Program::bare, Quit::signal, Before::idle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, folder()); }
