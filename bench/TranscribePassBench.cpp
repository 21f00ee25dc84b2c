// A dry-run transcription pass over a 10,000-recording archive (scan, queue,
// plan with one file status per current transcript, state.json read twice
// and written once) against the archive scan alone, in the same run.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Archive/Archive.h"
#include "BenchFolder.h"
#include "Smoke.h"
#include "Transcribe/TranscribePass.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

// A smoke run takes the second figure, 100 recordings. The benchmark compares its results with
// this same constant.
const int recordings = bench::sized(10'000, 100);

fs::path benchFolder() {
    // The static keeps the answer of the first call, made in main before any benchmark runs, so
    // the archive, state.json and the cleanup all name one folder.
    static const fs::path folder = ruvel::bench::folderFor("ruvel-transcribe-pass-bench");
    return folder;
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Recordings spread over ten years of months: two in three transcribed, the
// rest waiting, every tenth with a failure record.
fs::path generateArchive() {
    const fs::path root = benchFolder() / "archive";
    // An existing archive is returned as it stands, without counting its recordings; the checks in
    // the benchmark loop do that.
    if (fs::exists(root)) return root;
    const Archive archive(root, TimeZone::utc());
    const std::string audioSHA256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    for (int i = 0; i < recordings; ++i) {
        // No two recordings share a start. For i = 1234 the month is 34: two years of 365 days,
        // ten months of 31 days and 1234 / 120 = 10 hours after the base. The hours reach at most
        // 83, too few to run into the next month's starts.
        const int month = i % 120;
        const Timestamp start =
            Timestamp(1'420'099'200, 0) + Duration::seconds(std::int64_t(month / 12) * 365 * 86400 +
                                                            (month % 12) * 31 * 86400 + std::int64_t(i / 120) * 3600);
        // Counting from 10,000,000 keeps the suffix at eight digits, so the ids are unique and
        // equally long.
        Manifest m = Manifest::fresh("7c4e0f9a2b6d4e1f8a3c" + std::to_string(10'000'000 + i), "Meeting", start,
                                     1'843'200, start + Duration::seconds(600));
        m.audio = AudioEntry{"audio.mp3", 5, std::nullopt, audioSHA256};
        const fs::path folder = archive.ensureFolder(m.id, start, std::nullopt);
        // Of 10,000 recordings 6,666 get a transcript and 3,334 wait. The second branch sees only
        // multiples of 3, so a failure record goes to multiples of 30, 334 in all.
        if (i % 3 != 0) {
            TranscriptEntry t;
            t.file = "transcript.md";
            t.rawFile = ".transcript.json";
            t.model = "scribe_v3";
            t.audioSHA256 = audioSHA256;
            t.speakers = 2;
            t.words = 4000;
            t.transcribedAt = start + Duration::seconds(900);
            t.speakerSamples = std::vector<CanonicalText>{"speaker-1.mp3"};
            m.transcript = t;
            writeBytes(folder / "transcript.md", "# Transcript\n");
        } else if (i % 10 == 0) {
            m.transcriptionError = TranscriptionErrorEntry{FailureClass::transient,        "http_500", 500, 1, start,
                                                           start + Duration::seconds(900), audioSHA256};
        }
        // Written only now because the branches above still fill in the manifest.
        Archive::writeManifest(m, folder);
        writeBytes(folder / "audio.mp3", "sound");
    }
    return root;
}

// A dry run never asks the engine.
class UnusedEngine : public SpeechEngine {
public:
    RawTranscript transcribe(const fs::path&, const TranscribeRequest&, const ProgressReporter&,
                             std::stop_token) const override {
        // Ends the process, where an exception could be caught on the way and counted as an
        // ordinary failed transcription.
        std::abort();
    }
};

// CPU seconds of all the process's threads together, so parallel work can exceed the wall time and
// waiting adds nothing.
double cpuNow() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Spent {
    double wall = 0;
    double cpu = 0;
};

// Adds to the total, so one Spent gathers all iterations. What the body creates is also destroyed
// within the measured time.
template <class Body>
void measure(Spent& total, Body&& body) {
    const auto start = Clock::now();
    const double cpuStart = cpuNow();
    body();
    total.cpu += cpuNow() - cpuStart;
    total.wall += std::chrono::duration<double>(Clock::now() - start).count();
}

// Scan and pass alternate within each iteration, so both meet much the same machine load. The
// library's own time covers all three measurements together; the counters separate them.
void BM_DryRunPassAgainstScan(benchmark::State& state) {
    const fs::path root = generateArchive();
    const Archive archive(root, TimeZone::utc());
    const TranscribePass pass(std::make_shared<UnusedEngine>(), std::nullopt, archive,
                              {{"scribe_v3", "cs", {}, false}, "scribe_v3", 3, true, 2.0, {}},
                              StateStore(benchFolder() / "state.json"));
    const TranscribePassOptions options{false, std::nullopt, true, TranscribePass::timeBudget};
    // A fixed time gives each pass the same plan input; it lies after the latest generated start,
    // 1,733,680,800.
    const WallClock clock = WallClock::fixed(Timestamp(1'750'000'000, 0));
    Spent scan;
    Spent run;
    // Covers a load as well as the save.
    Spent stateWrite;
    for (auto _ : state) {
        measure(scan, [&] {
            const ArchiveScan scanned = archive.scan();
            if (scanned.recordings.size() != std::size_t(recordings)) state.SkipWithError("recordings lost");
        });
        measure(run, [&] {
            const TranscribePassReport report = pass.run(options, clock);
            if (report.actions.size() != std::size_t(recordings)) state.SkipWithError("recordings not planned");
        });
        // What the pass adds that no scan does: state.json replaced and flushed.
        measure(stateWrite, [&] { pass.state.save(pass.state.load()); });
    }
    const double n = double(state.iterations());
    state.counters["scan_ms"] = scan.wall / n * 1e3;
    state.counters["pass_ms"] = run.wall / n * 1e3;
    // A quotient of totals, as the iteration count cancels out: 3 s against 2 s over ten
    // iterations gives 300 ms, 200 ms and 1.5.
    state.counters["ratio"] = run.wall / scan.wall;
    state.counters["scan_cpu_ms"] = scan.cpu / n * 1e3;
    state.counters["pass_cpu_ms"] = run.cpu / n * 1e3;
    state.counters["cpu_ratio"] = run.cpu / scan.cpu;
    state.counters["state_write_ms"] = stateWrite.wall / n * 1e3;
}
BENCHMARK(BM_DryRunPassAgainstScan)->Iterations(bench::sized(10, 1))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
