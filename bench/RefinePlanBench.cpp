// The refine planner over a 10,000-recording archive, the scan included,
// against the archive scan alone, in one run: recordedCandidates (what the
// status screens use) and candidates (what the processing pass uses) with plan.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include "BenchArchive.h"
#include "BenchFolder.h"
#include "Refine/RefinePlanner.h"
#include "Smoke.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-refine-plan-bench");
    return folder;
}

Archive archiveOf(int count) {
    return Archive(bench::processedArchive(benchFolder() / ("archive-" + std::to_string(count)), count, true),
                   TimeZone::utc());
}

const RefinePlanOptions options{ModelChoice{ModelProvider::local, "example-model"},
                                ModelChoice{ModelProvider::local, "example-model"},
                                {ModelProvider::local},
                                {},
                                3,
                                std::nullopt};

void BM_Scan(benchmark::State& state) {
    const Archive archive = archiveOf(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(archive.scan());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <std::vector<RefineCandidate> (*Candidates)(const RefinePlanner::Recordings&)>
void BM_ScanAndPlan(benchmark::State& state) {
    const Archive archive = archiveOf(int(state.range(0)));
    const Timestamp now = *Timestamp::fromRFC3339("2026-01-01T00:00:00Z");
    for (auto _ : state) {
        const ArchiveScan scan = archive.scan();
        const auto actions = RefinePlanner::plan(Candidates(scan.recordings), options, now);
        if (actions.size() != std::size_t(state.range(0))) state.SkipWithError("recordings lost");
        if (actions.front().cleanup != RefineDecision::skip(RefineDecision::SkipReason::current)) {
            state.SkipWithError("a processed recording planned again");
        }
        benchmark::DoNotOptimize(actions);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The CPU time of the whole process beside the wall-clock time: on a shared
// machine it moves far less with the load.
const int recordings = bench::sized(10000, 100);

BENCHMARK(BM_Scan)->Arg(recordings)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_TEMPLATE(BM_ScanAndPlan, RefinePlanner::recordedCandidates)
    ->Arg(recordings)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ScanAndPlan, RefinePlanner::candidates)
    ->Arg(recordings)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
