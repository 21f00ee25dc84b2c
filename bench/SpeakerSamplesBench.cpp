// Speaker samples of a three-hour recording: planning and cutting the samples
// of four speakers (reading the audio, indexing it, cutting, writing four
// files) against reading and indexing the same file by the audio source
// alone, in the same run, with the heap each peaks at.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Audio/AudioSource.h"
#include "BenchFolder.h"
#include "Files/FileAccess.h"
#include "HeapTracking.h"
#include "Scribe/TranscriptResponse.h"
#include "ThreeHourOgg.h"
#include "Transcribe/SpeakerSamples.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

constexpr int hours = 3;

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-speaker-samples-bench");
    return folder;
}

// Four speakers taking turns of 3 to 40 s in words of half a second, with
// short pauses between the turns.
TranscriptResponse fourSpeakers() {
    TranscriptResponse response;
    std::uint32_t seed = 3;
    double at = 0;
    while (at < hours * 3600.0) {
        seed = seed * 1664525u + 1013904223u;
        const std::string speaker = "speaker_" + std::to_string((seed >> 8) % 4);
        const double turn = 3 + double((seed >> 16) % 38);
        for (double end = at + turn; at < end; at += 0.5) {
            response.words.push_back({"w", WordKind::word, std::nullopt, at, at + 0.45, speaker});
            response.words.push_back({" ", WordKind::spacing, std::nullopt, std::nullopt, std::nullopt, speaker});
        }
        at += 1.5;
    }
    return response;
}

template <class Body>
std::pair<double, double> measured(Body&& body) {
    heapInUse = 0;
    heapPeak = 0;
    tracking = true;
    const auto start = Clock::now();
    body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    tracking = false;
    return {seconds, double(heapPeak) / 1e6};
}

void BM_FourSpeakerSamplesAgainstOneParse(benchmark::State& state) {
    const fs::path audio = bench::threeHourOggFile(benchFolder());
    const TranscriptResponse response = fourSpeakers();
    const fs::path out = benchFolder() / "samples";
    fs::create_directories(out);
    for (auto _ : state) {
        const auto [parseSeconds, parsePeak] = measured([&] {
            const AudioSource source(readWholeFileBytes(audio, SpeakerSamples::maxAudioBytes),
                                     AudioSource::Format::oggOpus);
            benchmark::DoNotOptimize(source.unitCount());
        });
        std::vector<std::string> names;
        const auto [samplesSeconds, samplesPeak] =
            measured([&] { names = SpeakerSamples::write(response, audio, out, {}); });
        if (names.size() != 4) state.SkipWithError("expected four samples");
        state.counters["parse_ms"] = parseSeconds * 1e3;
        state.counters["samples_ms"] = samplesSeconds * 1e3;
        state.counters["time_ratio"] = samplesSeconds / parseSeconds;
        state.counters["parse_peak_MB"] = parsePeak;
        state.counters["samples_peak_MB"] = samplesPeak;
        state.counters["file_MB"] = double(fs::file_size(audio)) / 1e6;
    }
}
BENCHMARK(BM_FourSpeakerSamplesAgainstOneParse)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
