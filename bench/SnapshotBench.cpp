// The status snapshot over a 10,000-recording archive (processing on, both
// models chosen) against the work it cannot avoid, measured alone in the same
// run: the archive scan, then the transcription planner's and the refine
// planner's candidates and plans. Both run in each iteration, in turns, so
// both see the same load; each also reports how far it raised the peak
// resident memory.
//
// The generated archive goes to a fresh temporary folder, removed at the end;
// RUVEL_BENCH_DIR keeps it for later runs.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "BenchArchive.h"
#include "Smoke.h"
#include "BenchFolder.h"
#include "Refine/RefinePlanner.h"
#include "ResidentMemory.h"
#include "Status/Snapshot.h"
#include "Transcribe/TranscribePlanner.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-snapshot-bench");
    return folder;
}

Config configFor(int count) {
    const fs::path root = benchFolder();
    Config config = Config::defaults(root / "home", root / ("app-" + std::to_string(::getpid())));
    config.paths.archive = bench::processedArchive(root / ("archive-" + std::to_string(count)), count, false);
    const ModelChoice model{ModelProvider::local, "example-model"};
    config.settings.processing.cleanupModel = model;
    config.settings.processing.summaryModel = model;
    return config;
}

// What the counts need by rule, without the snapshot around it.
std::size_t reference(const Config& config) {
    const ArchiveScan scan = Archive(config.paths.archive, TimeZone::utc()).scan();
    const TranscribePlanOptions transcribe{{}, false, std::nullopt, 3};
    const auto transcriptions =
        TranscribePlanner::plan(TranscribePlanner::candidates(scan.recordings), transcribe, Timestamp::unixEpoch());
    const auto textProviders = offering(ModelCapability::text);
    const RefinePlanOptions refine{config.processing().cleanupModel,
                                   config.processing().summaryModel,
                                   std::set<ModelProvider>(textProviders.begin(), textProviders.end()),
                                   {},
                                   3,
                                   std::nullopt};
    const auto refinements =
        RefinePlanner::plan(RefinePlanner::recordedCandidates(scan.recordings), refine, Timestamp::unixEpoch());
    benchmark::DoNotOptimize(transcriptions);
    benchmark::DoNotOptimize(refinements);
    return scan.recordings.size();
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_SnapshotAgainstScanAndPlans(benchmark::State& state) {
    const auto count = std::size_t(state.range(0));
    const Config config = configFor(int(count));
    double load = 0;
    double alone = 0;
    double loadPeak = 0;
    double alonePeak = 0;
    bool snapshotFirst = true;
    for (auto _ : state) {
        // Each goes first every other time, so neither always finds the caches the other warmed.
        for (int turn = 0; turn < 2; ++turn) {
            // Freed heap goes back first, so the peak shows what this run needs, not what the last one left.
            ::malloc_trim(0);
            bench::resetPeakResident();
            const double before = bench::statusMiB("VmRSS");
            const auto start = Clock::now();
            std::size_t recordings = 0;
            if ((turn == 0) == snapshotFirst) {
                recordings =
                    std::size_t(Snapshot::load(config, Timestamp::unixEpoch(), {}, TimeZone::utc()).archive.recordings);
                load += milliseconds(Clock::now() - start);
                loadPeak = std::max(loadPeak, bench::statusMiB("VmHWM") - before);
            } else {
                recordings = reference(config);
                alone += milliseconds(Clock::now() - start);
                alonePeak = std::max(alonePeak, bench::statusMiB("VmHWM") - before);
            }
            if (recordings != count) state.SkipWithError("recordings lost");
        }
        snapshotFirst = !snapshotFirst;
    }
    const double n = double(state.iterations());
    state.counters["snapshot_ms"] = load / n;
    state.counters["scan_and_plans_ms"] = alone / n;
    state.counters["ratio"] = load / alone;
    state.counters["snapshot_peak_MiB"] = loadPeak;
    state.counters["scan_and_plans_peak_MiB"] = alonePeak;
}

BENCHMARK(BM_SnapshotAgainstScanAndPlans)
    ->Arg(bench::sized(10000, 200))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(bench::sized(5.0, 0.001));

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
