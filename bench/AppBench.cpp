// The application as a person starts it, against a bare Qt tray program
// (BareTray.cpp: a tray icon and an empty 300-wide popup), both through the
// same harness: an X server of the benchmark's own (Xvfb, the xcb platform)
// and a session bus of its own where a fake status-notifier watcher plays
// the desktop's tray. `ruvel` runs with valid settings whose archive holds
// the 10,000 recordings of BenchArchive.h.
// - BM_StartToPanel: from the start of the process to the first mapping of
//   its panel (a 300-wide popup of that process, seen on the X server), the
//   harness clicking the tray item (Activate) as soon as it registers.
// - BM_Idle: once started, the panel shown and hidden and the start-up
//   settled, the resident memory, then the CPU time over 60 s of idling with
//   the panel closed, as a share of one core.
//
// The generated archive goes to a fresh folder in the system's temporary
// folder, removed at the end; RUVEL_BENCH_DIR names a folder to keep it in.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "ResidentMemory.h"
#include "Support/BackgroundProcess.h"
#include "Support/MappedWindows.h"
#include "TrayDesktop.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Program { app, bare };

const fs::path& folder() {
    static const fs::path chosen = bench::folderFor("AppBench");
    return chosen;
}

// Made once for every run of the program.
bench::TrayDesktop& desktop() {
    static bench::TrayDesktop made;
    return made;
}

// The application's folders, made once.
void prepareApp() {
    static const bool prepared = [] {
        bench::prepareAppFolders(folder());
        return true;
    }();
    (void)prepared;
}

std::unique_ptr<test::BackgroundProcess> launch(Program program) {
    std::vector<std::string> environment = desktop().environment(folder());
    if (program == Program::app) environment.push_back("RUVEL_HOME=" + (folder() / "app").string());
    const std::string executable = program == Program::app ? RUVEL_EXECUTABLE : RUVEL_BARE_TRAY;
    const fs::path log = folder() / (program == Program::app ? "ruvel.log" : "bare.log");
    return std::make_unique<test::BackgroundProcess>(std::vector<std::string>{executable}, log, environment);
}

// A program started and its panel shown once.
struct Started {
    std::unique_ptr<test::BackgroundProcess> process;
    test::FakeStatusNotifierWatcher::Item item;
    xcb_window_t panel = 0;
    double seconds = 0;  // from the start to the panel's first mapping
};

Started startToPanel(Program program) {
    if (program == Program::app) prepareApp();
    test::FakeStatusNotifierWatcher& watcher = desktop().watcher;
    test::MappedWindows windows(desktop().display.display());
    const std::size_t known = watcher.items().size();
    Started started;
    const Clock::time_point begun = Clock::now();
    started.process = launch(program);
    while (watcher.items().size() == known) {
        if (Clock::now() - begun > 60s || !started.process->running()) {
            throw std::runtime_error("the tray item did not register");
        }
        std::this_thread::sleep_for(1ms);
    }
    started.item = watcher.items()[known];
    if (!watcher.activate(started.item, 40, 10)) throw std::runtime_error("the tray item did not answer Activate");
    const std::optional<xcb_window_t> panel = windows.waitForPopup(started.process->pid(), 300, 60s);
    if (!panel) throw std::runtime_error("the panel was not mapped");
    started.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    started.panel = *panel;
    return started;
}

// User and system time of process `pid` so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The fields after the command name, which may hold spaces: state is the 3rd field, utime the 14th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

void BM_StartToPanel(benchmark::State& state, Program program) {
    try {
        for (auto _ : state) {
            Started started = startToPanel(program);
            state.SetIterationTime(started.seconds);
            started.process->stop();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void BM_Idle(benchmark::State& state, Program program) {
    const auto settle = bench::sized<std::chrono::milliseconds>(10s, 500ms);
    const auto idle = bench::sized<std::chrono::milliseconds>(60s, 1s);
    try {
        for (auto _ : state) {
            Started started = startToPanel(program);
            test::MappedWindows windows(desktop().display.display());
            if (!desktop().watcher.activate(started.item, 40, 10) || !windows.waitForUnmap(started.panel, 10s)) {
                throw std::runtime_error("the panel did not close");
            }
            std::this_thread::sleep_for(settle);
            const pid_t pid = started.process->pid();
            state.counters["resident_MiB"] = bench::statusMiB("VmRSS", "/proc/" + std::to_string(pid) + "/status");
            const double before = cpuSeconds(pid);
            const Clock::time_point begun = Clock::now();
            std::this_thread::sleep_for(idle);
            const double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
            state.counters["cpu_percent_of_core"] = (cpuSeconds(pid) - before) / elapsed * 100;
            state.SetIterationTime(elapsed);
            started.process->stop();
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK_CAPTURE(BM_StartToPanel, ruvel, Program::app)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));
BENCHMARK_CAPTURE(BM_StartToPanel, bare, Program::bare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::sized(10, 1));
BENCHMARK_CAPTURE(BM_Idle, ruvel, Program::app)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Idle, bare, Program::bare)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, folder()); }
