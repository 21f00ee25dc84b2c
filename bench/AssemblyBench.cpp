// Assembling a long transcript from recognised words and diariser segments:
// the speaker matching (every word against every segment, by design) and the
// compact writing, alone and together, with the peak heap of the whole.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "HeapTracking.h"
#include "Speech/LocalTranscript.h"

namespace {

using namespace ruvel;

constexpr int wordCount = 60'000;
constexpr int segmentCount = 3'000;

// Words of 3 to 9 letters, 0.4 s apart with a pause every 20 words; every
// seventh word a comma without leading space; segments of 20 words among
// five voices, each overlapping the next a little as diarisers do.
struct Input {
    std::vector<RecognizedWord> words;
    std::vector<SpeakerSegment> segments;
    double duration = 0;
};

const Input& input() {
    static const Input built = [] {
        Input in;
        in.words.reserve(wordCount);
        double clock = 0.2;
        for (int i = 0; i < wordCount; ++i) {
            std::string text(1, i % 7 == 6 ? ',' : ' ');
            if (i % 7 != 6) text.append(static_cast<std::size_t>(3 + i % 7), static_cast<char>('a' + i % 26));
            const double length = text == "," ? 0.05 : 0.3;
            in.words.push_back({std::move(text), clock, clock + length});
            clock += length + (i % 20 == 19 ? 0.8 : 0.1);
        }
        const double span = clock / segmentCount;
        for (int s = 0; s < segmentCount; ++s) {
            in.segments.push_back({(s * 3) % 5, s * span, (s + 1) * span + 0.15});
        }
        in.duration = clock + 1;
        return in;
    }();
    return built;
}

void BM_Assemble(benchmark::State& state) {
    const Input& in = input();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string bytes = LocalTranscript::body(in.words, in.segments, "en", in.duration);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["body_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond);

void BM_MatchSpeakers(benchmark::State& state) {
    const Input& in = input();
    for (auto _ : state) {
        auto spoken = LocalTranscript::spokenWords(in.words, in.segments, in.duration);
        benchmark::DoNotOptimize(spoken.data());
    }
}
BENCHMARK(BM_MatchSpeakers)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
    const Input& in = input();
    const auto spoken = LocalTranscript::spokenWords(in.words, in.segments, in.duration);
    const std::optional<std::string> language("eng");
    for (auto _ : state) {
        std::string bytes = LocalTranscript::body(spoken, language, in.duration);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// The peak heap of one whole assembly above what was in use before it.
void BM_AssemblePeakHeap(benchmark::State& state) {
    const Input& in = input();
    std::int64_t peak = 0;
    for (auto _ : state) {
        heapInUse = 0;
        heapPeak = 0;
        tracking = true;
        {
            std::string bytes = LocalTranscript::body(in.words, in.segments, "en", in.duration);
            benchmark::DoNotOptimize(bytes.data());
        }
        tracking = false;
        peak = heapPeak;
    }
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["bytes_per_word"] = static_cast<double>(peak) / wordCount;
}
BENCHMARK(BM_AssemblePeakHeap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
