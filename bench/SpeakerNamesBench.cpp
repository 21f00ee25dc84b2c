// Bringing every transcript.md up to date with the global speaker names.
// With the names unchanged, SpeakerNames::apply on a 10,000-recording archive
// against the archive scan it must not make. With the names changed,
// SpeakerNames::apply over 1,000 recordings of ~1 MB raw transcript each,
// every transcript.md changing, against a baseline that reads both files,
// parses the raw transcript, hashes (the raw bytes, as the side files are
// keyed, and both Markdown texts) and atomically writes the same new bytes;
// the two run alternately in one benchmark so that both see the same load.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead, so
// later runs reuse it (and `strace -c -e trace=getdents64` can count the
// folder listings of one benchmark alone).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/Sha256File.h"
#include "BenchFolder.h"
#include "ElevenLabsAnswer.h"
#include "Files/Atomic.h"
#include "Files/DocumentFile.h"
#include "Smoke.h"
#include "State/StateStore.h"
#include "Transcript/SpeakerNames.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

const Transcript::Names before{{"voice_anna_mobile", "Anna"}, {"voice_anna_desk", "Anna"}};
const Transcript::Names after{{"voice_anna_mobile", "Anna Nováková"}, {"voice_anna_desk", "Anna Nováková"}};

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-speaker-names-bench");
    return folder;
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// ~1 MB, as a recording of some 25 minutes of speech.
const std::string& rawTranscript() {
    static const std::string bytes = bench::elevenLabsAnswer(3800);
    return bytes;
}

std::string markdownWith(const Transcript::Names& names) {
    return TranscriptRendering::render(rawTranscript(), parseTranscript(rawTranscript()), "/nonexistent", names)
        .markdown;
}

struct BenchArchive {
    fs::path root;
    Config config;
    std::vector<fs::path> folders;  // of the transcribed recordings
};

// `count` recordings over the months of ten years; with `transcripts`, each
// holds the raw transcript and its transcript.md rendered with `before`.
BenchArchive generate(int count, bool transcripts) {
    BenchArchive made;
    const std::string name = "archive-" + std::to_string(count);
    made.root = benchFolder() / name;
    made.config = Config::defaults(benchFolder() / "home", benchFolder() / ("app-" + name));
    made.config.paths.archive = made.root;
    made.config.settings.transcription.speakerNames = before;

    const fs::path complete = benchFolder() / (name + ".complete");
    const std::string markdown = transcripts ? markdownWith(before) : std::string();
    for (int i = 0; i < count; ++i) {
        int month = i % 120;
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, "%04d/%02d/%04d-%02d-%02d_%02d%02d", 2015 + month / 12, 1 + month % 12,
                      2015 + month / 12, 1 + month % 12, 1 + (i / 120) % 28, (i / 120 / 28) % 24, (i / 120) % 60);
        made.folders.push_back(made.root / leaf);
    }
    if (fs::exists(complete)) return made;

    for (int i = 0; i < count; ++i) {
        const fs::path& folder = made.folders[static_cast<std::size_t>(i)];
        Manifest manifest = Manifest::fresh("rec-" + std::to_string(i), "Weekly meeting",
                                            *Timestamp::fromRFC3339("2015-01-01T08:00:00Z"), 1500000,
                                            *Timestamp::fromRFC3339("2015-01-01T09:00:00Z"));
        TranscriptEntry entry;
        entry.file = std::string(Manifest::transcriptFile);
        entry.rawFile = std::string(Manifest::transcriptRawFile);
        entry.model = "scribe_v3";
        entry.audioSHA256 = std::string(64, 'a');
        manifest.transcript = entry;
        writeBytes(folder / Manifest::fileName, manifest.encoded());
        if (transcripts) {
            writeBytes(folder / Manifest::transcriptRawFile, rawTranscript());
            writeBytes(folder / Manifest::transcriptFile, markdown);
        }
    }
    writeBytes(complete, "");
    return made;
}

const int largeCount = bench::sized(10000, 100);
const int transcribedCount = bench::sized(1000, 10);

const BenchArchive& large() {
    static const BenchArchive archive = generate(largeCount, false);
    return archive;
}

const BenchArchive& transcribed() {
    static const BenchArchive archive = generate(transcribedCount, true);
    return archive;
}

void BM_ApplyUnchanged(benchmark::State& state) {
    const BenchArchive& archive = large();
    AppState stored;
    stored.transcription.speakerNamesSHA256 = SpeakerNames::fingerprint(before, archive.root);
    StateStore(archive.config.paths.state()).save(stored);
    for (auto _ : state) {
        auto counts = SpeakerNames::apply(archive.config, TimeZone::utc());
        if (counts) state.SkipWithError("the names were taken as changed");
        benchmark::DoNotOptimize(counts);
    }
}

void BM_ScanAvoided(benchmark::State& state) {
    const BenchArchive& archive = large();
    const Archive scanned(archive.root, TimeZone::utc());
    for (auto _ : state) {
        auto scan = scanned.scan();
        if (scan.recordings.size() != std::size_t(largeCount)) state.SkipWithError("the archive is incomplete");
        benchmark::DoNotOptimize(scan);
    }
}

// The floor of a re-render: per recording, what any pass must do but render.
void baseline(const BenchArchive& archive, const std::string& markdown) {
    for (const fs::path& folder : archive.folders) {
        std::string raw = readDocument(folder / Manifest::transcriptRawFile, maxTranscriptFileBytes);
        std::string old = readDocument(folder / Manifest::transcriptFile, maxTranscriptFileBytes);
        TranscriptResponse response = parseTranscript(raw);
        benchmark::DoNotOptimize(response);
        std::string keys = sha256Hex(raw) + sha256Hex(old) + sha256Hex(markdown);
        benchmark::DoNotOptimize(keys);
        Atomic::write(markdown, folder / Manifest::transcriptFile);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_RerenderAgainstBaseline(benchmark::State& state) {
    const BenchArchive& archive = transcribed();
    const std::string markdownBefore = markdownWith(before);
    const std::string markdownAfter = markdownWith(after);
    Config config = archive.config;
    // The names now in every transcript.md.
    bool renamed = false;
    std::vector<double> passes, baselines;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        // Baseline: every transcript.md changes to the other names' text.
        auto start = Clock::now();
        baseline(archive, renamed ? markdownBefore : markdownAfter);
        baselines.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        renamed = !renamed;

        // The pass, from a state that remembers nothing: every transcript.md changes back.
        std::error_code ignored;
        fs::remove(config.paths.state(), ignored);
        config.settings.transcription.speakerNames = renamed ? before : after;
        start = Clock::now();
        auto counts = SpeakerNames::apply(config, TimeZone::utc());
        passes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        renamed = !renamed;
        if (!counts || counts->rewritten != transcribedCount || counts->transcripts != transcribedCount) {
            state.SkipWithError("the pass did not rewrite every transcript");
        }
    }
    state.counters["pass_s"] = median(passes);
    state.counters["baseline_s"] = median(baselines);
    state.counters["ratio"] = median(passes) / median(baselines);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < passes.size(); ++i) ratios.push_back(passes[i] / baselines[i]);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

BENCHMARK(BM_ApplyUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScanAvoided)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RerenderAgainstBaseline)->Unit(benchmark::kSecond)->Iterations(bench::sized(5, 1))->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
