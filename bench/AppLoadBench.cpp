// The recordings list as the application model loads it, over the
// 10,000-recording archive of BenchArchive.h, in one run:
// - the longest gap between turns of the GUI thread's event loop (the
//   timestamps of a 1 ms repeating timer) while `loadRecordings` reads the
//   archive on a worker, against the same load made on the GUI thread, and
//   against 300 ms of an idle loop (what the machine's load alone costs);
// - `loadRecordings` until its rows are applied, against RecordingList::load
//   alone, in turns (each first every other iteration);
// - assigning the same 10,000 rows again on the GUI thread, which notifies
//   nobody (the model's load compares them on its worker instead).
// Every load is a reload: the rows of the previous load are at hand.
//
// The generated archive goes to a fresh folder in the system's temporary
// folder, removed at the end; RUVEL_BENCH_DIR names a folder to keep it in.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AppBenchModel.h"
#include "BenchArchive.h"
#include "Smoke.h"
#include "BenchFolder.h"
#include "Shell/GuiExecutor.h"
#include "Status/RecordingList.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

const int recordings = bench::sized(10000, 200);

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-app-load-bench");
    return folder;
}

fs::path archive() {
    static const fs::path root = bench::processedArchive(benchFolder() / "Plaud", recordings, true);
    return root;
}

// The model on this thread's event loop, its list loaded once.
struct LoadedModel {
    QObject context;
    GuiExecutor gui{context};
    bench::BenchModel made{gui, benchFolder(), archive()};
    AppModel& model = *made.model;

    LoadedModel() {
        made.complete(model.loadRecordings(false));
        if (model.recordings.get().size() != std::size_t(recordings)) throw std::runtime_error("the archive did not list");
    }
};

void reportGap(benchmark::State& state, const std::vector<double>& gaps) {
    state.counters["gap_max_ms"] = *std::max_element(gaps.begin(), gaps.end());
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    state.counters["gap_median_ms"] = sorted[sorted.size() / 2];
}

// The model's load: the archive read on a worker, the rows applied on the GUI thread.
void BM_GapWhileModelLoads(benchmark::State& state) {
    LoadedModel loaded;
    std::vector<double> gaps;
    for (auto _ : state) {
        std::optional<TaskHandle<void>> load;
        const Clock::time_point start = Clock::now();
        gaps.push_back(bench::longestGapMs([&] { load = spawn(loaded.gui, loaded.model.loadRecordings(false)); },
                                    [&] { return load && load->isDone(); }));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    reportGap(state, gaps);
}

// The same load made on the GUI thread: the loop waits for all of it.
void BM_GapWhileGuiThreadLoads(benchmark::State& state) {
    LoadedModel loaded;
    const Config config = *loaded.model.config.get();
    std::vector<double> gaps;
    for (auto _ : state) {
        bool done = false;
        const Clock::time_point start = Clock::now();
        gaps.push_back(bench::longestGapMs(
            [&] {
                loaded.gui.post([&] {
                    const std::vector<RecordingRow> previous = loaded.model.recordings.get();
                    loaded.model.recordings.set(
                        RecordingList::load(config, TimeZone::current(), WallClock::system().now(), previous));
                    done = true;
                });
            },
            [&] { return done; }));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    reportGap(state, gaps);
}

// Nothing to do: the gaps the machine's load makes by itself.
void BM_GapWhileIdle(benchmark::State& state) {
    std::vector<double> gaps;
    for (auto _ : state) {
        bool done = false;
        const Clock::time_point start = Clock::now();
        gaps.push_back(bench::longestGapMs([&] { QTimer::singleShot(300, [&] { done = true; }); }, [&] { return done; }));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    reportGap(state, gaps);
}

double secondsOf(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The model's load from the call until its rows are applied, against the
// core's load alone on this thread with the same previous rows, in turns.
void BM_ModelLoadAgainstCore(benchmark::State& state) {
    LoadedModel loaded;
    const Config config = *loaded.model.config.get();
    const std::vector<RecordingRow> previous = loaded.model.recordings.get();
    const auto model = [&] { loaded.made.complete(loaded.model.loadRecordings(false)); };
    const auto core = [&] {
        benchmark::DoNotOptimize(RecordingList::load(config, TimeZone::current(), WallClock::system().now(), previous));
    };
    double modelSeconds = 0;
    double coreSeconds = 0;
    int turns = 0;
    for (auto _ : state) {
        double ofModel = 0;
        if (turns % 2 == 0) {
            ofModel = secondsOf(model);
            coreSeconds += secondsOf(core);
        } else {
            coreSeconds += secondsOf(core);
            ofModel = secondsOf(model);
        }
        modelSeconds += ofModel;
        ++turns;
        state.SetIterationTime(ofModel);
    }
    state.counters["model_ms"] = modelSeconds / turns * 1000;
    state.counters["core_ms"] = coreSeconds / turns * 1000;
    state.counters["model_to_core"] = modelSeconds / coreSeconds;
}

// Assigning rows equal to those shown: compared, not notified.
void BM_ApplySameRows(benchmark::State& state) {
    LoadedModel loaded;
    std::int64_t notified = 0;
    Observation watching = loaded.model.recordings.subscribe([&](const std::vector<RecordingRow>&) { ++notified; });
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RecordingRow> same = loaded.model.recordings.get();
        state.ResumeTiming();
        loaded.model.recordings.set(std::move(same));
    }
    state.counters["notified"] = static_cast<double>(notified);
}

BENCHMARK(BM_GapWhileModelLoads)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GapWhileGuiThreadLoads)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GapWhileIdle)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ModelLoadAgainstCore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::sized(12, 1));
BENCHMARK(BM_ApplySameRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
