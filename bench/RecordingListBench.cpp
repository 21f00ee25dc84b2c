// The Recordings table over a 10,000-recording archive in which every
// recording is listed (processing on, both models chosen), against the work
// the list cannot avoid, measured alone in the same run:
// - the first load (empty `previous`) against the archive scan, both
//   planners' candidates and plans, and reading, hashing and parsing every
//   raw transcript (on a few threads, as the list does);
// - the reload with the first load's rows as `previous` against the scan and
//   both planners alone.
// All four run in each iteration, in turns that start one later each time,
// so all see the same load; each reports how far it raised the peak resident
// memory.
//
// The generated archive goes to a fresh temporary folder, removed at the end;
// RUVEL_BENCH_DIR keeps it for later runs.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "BenchArchive.h"
#include "BenchFolder.h"
#include "Base/ParallelFor.h"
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

constexpr int recordings = 10000;
// Distinct raw transcripts, each hard-linked into every sixteenth folder.
constexpr int distinctTranscripts = 16;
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

struct Measure {
    const char* name;
    std::function<std::size_t()> run;
    double ms = 0;
    double peakMiB = 0;
};

void BM_RecordingList(benchmark::State& state) {
    const Config config = configFor();
    const std::vector<RecordingRow> previous = RecordingList::load(config, TimeZone::utc(), now, {});
    if (previous.size() != std::size_t(recordings) || !previous.front().voices) {
        state.SkipWithError("not every recording is listed with its speakers");
        return;
    }
    std::array<Measure, 4> measures{{
        {"first_load", [&] { return RecordingList::load(config, TimeZone::utc(), now, {}).size(); }},
        {"scan_plans_transcripts", [&] { return scanPlansAndTranscripts(config); }},
        {"reload", [&] { return RecordingList::load(config, TimeZone::utc(), now, previous).size(); }},
        {"scan_plans", [&] { return scanAndPlansAlone(config); }},
    }};
    std::size_t first = 0;
    for (auto _ : state) {
        for (std::size_t turn = 0; turn < measures.size(); ++turn) {
            Measure& measure = measures[(first + turn) % measures.size()];
            // Freed heap goes back first, so the peak shows what this run needs, not what the last one left.
            ::malloc_trim(0);
            bench::resetPeakResident();
            const double before = bench::statusMiB("VmRSS");
            const auto start = Clock::now();
            const std::size_t listed = measure.run();
            measure.ms += milliseconds(Clock::now() - start);
            measure.peakMiB = std::max(measure.peakMiB, bench::statusMiB("VmHWM") - before);
            if (listed != std::size_t(recordings)) state.SkipWithError("recordings lost");
        }
        first = (first + 1) % measures.size();
    }
    const double n = double(state.iterations());
    for (const Measure& measure : measures) {
        state.counters[std::string(measure.name) + "_ms"] = measure.ms / n;
        state.counters[std::string(measure.name) + "_peak_MiB"] = measure.peakMiB;
    }
    state.counters["first_ratio"] = measures[0].ms / measures[1].ms;
    state.counters["reload_ratio"] = measures[2].ms / measures[3].ms;
    state.counters["reload_share"] = measures[2].ms / measures[0].ms;
}

BENCHMARK(BM_RecordingList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
