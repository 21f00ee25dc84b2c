// The Recordings table over a 10,000-recording archive in which every
// recording is listed (processing on, both models chosen), against the work
// the list cannot avoid, measured alone in the same run:
// - the first load (empty `previous`) against the archive scan, both
//   planners' candidates and plans, and reading, hashing and parsing every
//   raw transcript (on a few threads, as the list does);
// - the reload with the first load's rows as `previous` against the scan and
//   both planners alone.
// Each pair runs in turns (the one going first changing every time), so both
// see the same load: the first-load pair once per iteration, the reload pair
// eight times. Each reports its wall-clock and process CPU time and how far
// it raised the peak resident memory.
//
// The generated archive goes to a fresh temporary folder, removed at the end;
// RUVEL_BENCH_DIR keeps it for later runs.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>

#include "Base/ParallelFor.h"
#include "BenchArchive.h"
#include "Smoke.h"
#include "BenchFolder.h"
#include "ElevenLabsAnswer.h"
#include "ResidentMemory.h"
#include "Status/RecordingList.h"
#include "Status/StatusPlans.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

const int recordings = bench::sized(10000, 200);
// Distinct raw transcripts, each hard-linked into every sixteenth folder.
constexpr int distinctTranscripts = 16;
constexpr int reloadsPerFirstLoad = 8;
const Timestamp now = *Timestamp::fromRFC3339("2026-01-01T00:00:00Z");

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-recording-list-bench");
    return folder;
}

// The processed archive of the archive benchmark, each folder's raw
// transcript replaced by one of as many words as its manifest says (4,127,
// about 1.1 MB), with a few more or fewer so the files differ.
fs::path listedArchive(const fs::path& root) {
    if (fs::exists(root)) return root;
    const fs::path staging = root.string() + ".new";
    fs::remove_all(staging);
    bench::processedArchive(staging, recordings, true);
    std::vector<fs::path> transcripts;
    for (int i = 0; i < distinctTranscripts; ++i) {
        transcripts.push_back(staging / ("transcript-" + std::to_string(i) + ".json"));
        bench::writeBytes(transcripts.back(), bench::elevenLabsAnswer(4127 - distinctTranscripts / 2 + i));
    }
    std::size_t next = 0;
    for (const auto& [id, recording] : Archive(staging, TimeZone::utc()).scan().recordings) {
        fs::remove(recording.dir / ".transcript.json");
        fs::create_hard_link(transcripts[next++ % transcripts.size()], recording.dir / ".transcript.json");
    }
    for (const fs::path& transcript : transcripts) fs::remove(transcript);
    fs::rename(staging, root);
    return root;
}

Config configFor() {
    const fs::path root = benchFolder();
    Config config = Config::defaults(root / "home", root / ("app-" + std::to_string(::getpid())));
    config.paths.archive = listedArchive(root / ("archive-" + std::to_string(recordings)));
    const ModelChoice model{ModelProvider::local, "example-model"};
    config.settings.processing.cleanupModel = model;
    config.settings.processing.summaryModel = model;
    config.settings.transcription.speakerNames = {{"voice_anna_mobile", "Anna"}, {"voice_anna_desk", "Anna"}};
    return config;
}

// The scan and both planners, as the list runs them.
ArchiveScan scanAndPlans(const Config& config) {
    ArchiveScan scan = Archive(config.paths.archive, TimeZone::utc()).scan();
    const auto transcriptions = plannedTranscriptions(TranscribePlanner::candidates(scan.recordings), {}, 3);
    const auto refinements = plannedProcessing(scan, config.processing(), {}, now);
    benchmark::DoNotOptimize(transcriptions);
    benchmark::DoNotOptimize(refinements);
    return scan;
}

std::size_t scanAndPlansAlone(const Config& config) { return scanAndPlans(config).recordings.size(); }

// The scan and both planners, then every raw transcript read, hashed and parsed.
std::size_t scanPlansAndTranscripts(const Config& config) {
    const ArchiveScan scan = scanAndPlans(config);
    std::vector<const LocalRecording*> all;
    for (const auto& entry : scan.recordings) all.push_back(&entry.second);
    std::atomic<std::size_t> words{0};
    parallelFor(all.size(), [&](std::size_t i) {
        const std::string raw = readRawTranscript(all[i]->dir / ".transcript.json");
        benchmark::DoNotOptimize(TranscriptRendering::sha256(raw));
        words += parseTranscript(raw).words.size();
    });
    if (words.load() == 0) return 0;
    return all.size();
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of every thread of the process.
double cpuMilliseconds() {
    timespec spent{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) * 1e3 + double(spent.tv_nsec) / 1e6;
}

struct Measure {
    const char* name;
    std::function<std::size_t()> run;
    int runs = 0;
    double ms = 0;
    double cpuMs = 0;
    double peakMiB = 0;

    void once(benchmark::State& state) {
        // Freed heap goes back first, so the peak shows what this run needs, not what the last one left.
        ::malloc_trim(0);
        bench::resetPeakResident();
        const double before = bench::statusMiB("VmRSS");
        const double cpuBefore = cpuMilliseconds();
        const auto start = Clock::now();
        const std::size_t listed = run();
        ms += milliseconds(Clock::now() - start);
        cpuMs += cpuMilliseconds() - cpuBefore;
        peakMiB = std::max(peakMiB, bench::statusMiB("VmHWM") - before);
        ++runs;
        if (listed != std::size_t(recordings)) state.SkipWithError("recordings lost");
    }
    double meanMs() const { return ms / runs; }
    double meanCpuMs() const { return cpuMs / runs; }
};

// Each pair runs in turns, the one going first changing every time, so both see the same load.
void inTurns(benchmark::State& state, Measure& a, Measure& b, bool aFirst) {
    (aFirst ? a : b).once(state);
    (aFirst ? b : a).once(state);
}

void BM_RecordingList(benchmark::State& state) {
    const Config config = configFor();
    const std::vector<RecordingRow> previous = RecordingList::load(config, TimeZone::utc(), now, {});
    if (previous.size() != std::size_t(recordings) || !previous.front().voices) {
        state.SkipWithError("not every recording is listed with its speakers");
        return;
    }
    Measure first{"first_load", [&] { return RecordingList::load(config, TimeZone::utc(), now, {}).size(); }};
    Measure firstAlone{"scan_plans_transcripts", [&] { return scanPlansAndTranscripts(config); }};
    Measure reload{"reload", [&] { return RecordingList::load(config, TimeZone::utc(), now, previous).size(); }};
    Measure reloadAlone{"scan_plans", [&] { return scanAndPlansAlone(config); }};
    bool listFirst = true;
    for (auto _ : state) {
        inTurns(state, first, firstAlone, listFirst);
        // A reload is a hundredth of a first load: more of them even out the noise.
        for (int i = 0; i < reloadsPerFirstLoad; ++i) inTurns(state, reload, reloadAlone, (i % 2 == 0) == listFirst);
        listFirst = !listFirst;
    }
    for (const Measure* m : {&first, &firstAlone, &reload, &reloadAlone}) {
        state.counters[std::string(m->name) + "_ms"] = m->meanMs();
        state.counters[std::string(m->name) + "_cpu_ms"] = m->meanCpuMs();
        state.counters[std::string(m->name) + "_peak_MiB"] = m->peakMiB;
    }
    state.counters["first_ratio"] = first.meanMs() / firstAlone.meanMs();
    state.counters["first_cpu_ratio"] = first.meanCpuMs() / firstAlone.meanCpuMs();
    state.counters["reload_ratio"] = reload.meanMs() / reloadAlone.meanMs();
    state.counters["reload_cpu_ratio"] = reload.meanCpuMs() / reloadAlone.meanCpuMs();
    state.counters["reload_share"] = reload.meanMs() / first.meanMs();
}

BENCHMARK(BM_RecordingList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::sized(4, 1));

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
