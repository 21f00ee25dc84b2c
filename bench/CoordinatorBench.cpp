// The coordinator's status snapshot over a 10,000-recording archive, and how
// long a stop request and a cancel wait while such a snapshot runs beside a
// running job.
//
// The generated archive goes to a fresh temporary folder, removed at the end;
// RUVEL_BENCH_DIR keeps it for later runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Base/Log.h"
#include "BenchArchive.h"
#include "BenchFolder.h"
#include "Jobs/SyncCoordinator.h"
#include "Smoke.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-coordinator-bench");
    return folder;
}

struct Setup {
    // Set by the coordinator's clock, which it reads right before it loads a
    // snapshot, and cleared when the snapshot is back.
    std::shared_ptr<std::atomic<bool>> scanning = std::make_shared<std::atomic<bool>>(false);
    Config config;
    SyncCoordinator::Dependencies deps;

    explicit Setup(int count) {
        const fs::path root = benchFolder();
        config = Config::defaults(root / "home", root / ("app-" + std::to_string(::getpid())));
        config.paths.archive = bench::processedArchive(root / ("archive-" + std::to_string(count)), count, false);
        deps.trash = Trash([](const fs::path&) {});
        deps.timeZone = TimeZone::utc();
        deps.clock = WallClock([flag = scanning, clock = WallClock::system()] {
            *flag = true;
            return clock.now();
        });
    }
};

// The lines of a million stop requests would measure the log, not the coordinator.
class SilentLog : public LogSink {
public:
    void write(const LogRecord&) override {}
};

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_Snapshot(benchmark::State& state) {
    Setup setup(int(state.range(0)));
    SyncCoordinator coordinator(setup.config, setup.deps);
    for (auto _ : state) {
        if (coordinator.snapshot({}).archive.recordings != state.range(0)) state.SkipWithError("recordings lost");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each iteration is one stop request to a running sync while snapshots run
// back to back on another thread (second argument 1); while the same scans
// run on another thread without the coordinator (2: what sharing the CPUs
// with a scan costs by itself); or with no scan at all (0: the same calls'
// own tail on this machine). The last step cancels the sync.
void BM_StopDuringSnapshot(benchmark::State& state) {
    Setup setup(int(state.range(0)));
    SyncCoordinator coordinator(setup.config, setup.deps);
    std::promise<void> entered;
    auto job = std::async(std::launch::async, [&] {
        return coordinator.perform(JobKind::sync, JobOrigin::user,
                                   [&](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin,
                                       JobControl&, std::stop_token cancel) {
                                       entered.set_value();
                                       while (!cancel.stop_requested())
                                           std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                       return JobReport::ending(JobKind::sync, origin,
                                                                JobProblem(JobProblem::Kind::cancelled));
                                   });
    });
    entered.get_future().wait();
    const auto mode = state.range(1);
    const bool withSnapshots = mode != 0;
    std::atomic<bool> done{false};
    std::thread snapshots([&] {
        while (withSnapshots && !done) {
            if (mode == 1) {
                coordinator.snapshot({});
            } else {
                *setup.scanning = true;
                Snapshot::load(setup.config, Timestamp(), {}, TimeZone::utc());
            }
            *setup.scanning = false;
        }
    });
    const auto scanning = [&] { return !withSnapshots || *setup.scanning; };
    while (!scanning()) std::this_thread::yield();

    std::vector<double> waits;
    waits.reserve(4'000'000);
    for (auto _ : state) {
        const bool before = scanning();
        const auto start = Clock::now();
        const bool passed = coordinator.requestStop(JobKind::sync);
        const double took = microseconds(Clock::now() - start);
        if (!passed) state.SkipWithError("stop not passed on");
        if (before && scanning()) waits.push_back(took);
    }
    while (!scanning()) std::this_thread::yield();
    const auto start = Clock::now();
    coordinator.cancel();
    const double cancelTook = microseconds(Clock::now() - start);
    done = true;
    snapshots.join();
    job.get();
    std::sort(waits.begin(), waits.end());
    const auto at = [&](double fraction) {
        return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, std::size_t(fraction * double(waits.size())))];
    };
    state.counters["stops_counted"] = double(waits.size());
    state.counters["stops_over_1ms"] = double(waits.end() - std::upper_bound(waits.begin(), waits.end(), 1000.0));
    state.counters["stop_p50_us"] = at(0.5);
    state.counters["stop_p99_us"] = at(0.99);
    state.counters["stop_p99.9_us"] = at(0.999);
    state.counters["stop_max_us"] = waits.empty() ? 0.0 : waits.back();
    state.counters["cancel_us"] = cancelTook;
}

const int recordings = bench::sized(10000, 100);

BENCHMARK(BM_Snapshot)->Arg(recordings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopDuringSnapshot)
    ->Args({recordings, 1})
    ->Args({recordings, 2})
    ->Args({recordings, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(bench::sized(2.0, 0.01));

}  // namespace

int main(int argc, char** argv) {
    ruvel::Log::setSink(std::make_shared<SilentLog>());
    return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
