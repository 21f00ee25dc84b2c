// Pretty-encoding and decoding a transcript-sized document (1 MB to 64 MB of
// word objects) through SerdeJSON and json::In, against nlohmann's
// ordered_json building and dumping, and parsing, the same data in the same
// run; and writing many members one by one against writing them as a map.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "JSON/SerdeJSON.h"
#include "Smoke.h"

namespace {

using namespace ruvel;

struct Word {
    std::string text;
    double start = 0;
    double end = 0;
    std::string speaker;

    void encode(json::ObjectWriter& w) const {
        w.field("text", text);
        w.field("start", start);
        w.field("end", end);
        w.field("speaker", speaker);
    }
    static Word decode(const json::In& in) {
        return {in["text"].string(), in["start"].float64(), in["end"].float64(), in["speaker"].string()};
    }
};

struct Transcript {
    std::vector<Word> words;

    void encode(json::ObjectWriter& w) const { w.field("words", words); }
    static Transcript decode(const json::In& in) { return {in["words"].decode<std::vector<Word>>()}; }
};

// A transcript of `count` words, made once per count.
const Transcript& transcript(int count) {
    static std::map<int, Transcript> made;
    auto [at, fresh] = made.try_emplace(count);
    if (!fresh) return at->second;
    {
        const char* vocabulary[] = {"the",  "recording", "starts",  "when",       "everyone", "joined",
                                    "okay", "I",         "think",   "we",         "should",   "ship",
                                    "it",   "on",        "Tuesday", "caf\xC3\xA9"};
        Transcript& t = at->second;
        t.words.reserve(static_cast<std::size_t>(count));
        // Word times in whole milliseconds, as the speech engines give them.
        long clock = 0;
        for (int i = 0; i < count; ++i) {
            long length = 120 + (i % 7) * 43;
            t.words.push_back({vocabulary[i % 16], static_cast<double>(clock) / 1000.0,
                               static_cast<double>(clock + length) / 1000.0,
                               i % 300 < 150 ? "speaker_0" : "speaker_1"});
            clock += length + 10 * (i % 3);
        }
    }
    return at->second;
}

// 9,000 words are 1.0 MB pretty-encoded, 50,000 words 5.6 MB (the size of
// the earlier figures), 145,000 and 155,000 words lie either side of 16 MiB
// and 570,000 words are 65 MB: no size between them may fall off a cliff.
void documentSizes(benchmark::internal::Benchmark* b) {
    b->Arg(9000);
    if (bench::smokeRun()) return;
    for (int words : {50000, 145000, 155000, 290000, 570000}) b->Arg(words);
}

void countBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

nlohmann::ordered_json nlohmannTree(const Transcript& t) {
    nlohmann::ordered_json words = nlohmann::ordered_json::array();
    for (const auto& word : t.words) {
        nlohmann::ordered_json entry;
        entry["text"] = word.text;
        entry["start"] = word.start;
        entry["end"] = word.end;
        entry["speaker"] = word.speaker;
        words.push_back(std::move(entry));
    }
    nlohmann::ordered_json root;
    root["words"] = std::move(words);
    return root;
}

void BM_SerdeJSONEncodePretty(benchmark::State& state) {
    const auto& t = transcript(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::SerdeJSON::encodePretty(t, true);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    countBytes(state, bytes);
}
BENCHMARK(BM_SerdeJSONEncodePretty)->Apply(documentSizes)->Unit(benchmark::kMillisecond);

void BM_NlohmannBuildAndDump(benchmark::State& state) {
    const auto& t = transcript(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = nlohmannTree(t).dump(2);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    countBytes(state, bytes);
}
BENCHMARK(BM_NlohmannBuildAndDump)->Apply(documentSizes)->Unit(benchmark::kMillisecond);

void BM_InDecode(benchmark::State& state) {
    const std::string text = json::SerdeJSON::encodePretty(transcript(static_cast<int>(state.range(0))), true);
    for (auto _ : state) {
        Transcript back = json::SerdeJSON::decode<Transcript>(text);
        benchmark::DoNotOptimize(back.words.data());
    }
    countBytes(state, text.size());
}
BENCHMARK(BM_InDecode)->Apply(documentSizes)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string text = json::SerdeJSON::encodePretty(transcript(static_cast<int>(state.range(0))), true);
    for (auto _ : state) {
        auto document = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(&document);
    }
    countBytes(state, text.size());
}
BENCHMARK(BM_NlohmannParse)->Apply(documentSizes)->Unit(benchmark::kMillisecond);

// 40,000 distinct members written one by one, as a large correction map is,
// against the same members written as a map (which skips the lookup for an
// earlier member of the same key).
struct MembersOneByOne {
    const std::vector<std::pair<std::string, int>>* members;
    void encode(json::ObjectWriter& w) const {
        for (const auto& [key, value] : *members) w.field(key, value);
    }
};

const std::vector<std::pair<std::string, int>>& manyMembers() {
    static const auto members = [] {
        std::vector<std::pair<std::string, int>> list;
        for (int i = 0; i < 40000; ++i) list.emplace_back("word " + std::to_string(i * 7919 % 40000), i);
        return list;
    }();
    return members;
}

void BM_WriteMembersOneByOne(benchmark::State& state) {
    MembersOneByOne value{&manyMembers()};
    for (auto _ : state) benchmark::DoNotOptimize(json::SerdeJSON::encodePretty(value, true));
}
BENCHMARK(BM_WriteMembersOneByOne)->Unit(benchmark::kMillisecond);

void BM_WriteMembersAsMap(benchmark::State& state) {
    const std::map<std::string, int> map(manyMembers().begin(), manyMembers().end());
    for (auto _ : state) benchmark::DoNotOptimize(json::SerdeJSON::encodePretty(map, true));
}
BENCHMARK(BM_WriteMembersAsMap)->Unit(benchmark::kMillisecond);

// One pretty encode in this fresh process, as a job encodes one transcript:
// every page it touches is new, so the memory footprint counts in full.
int encodeOnce(std::string_view side) {
    const auto& t = transcript(50000);
    auto start = std::chrono::steady_clock::now();
    std::size_t bytes =
        side == "serde" ? json::SerdeJSON::encodePretty(t, false).size() : nlohmannTree(t).dump(2).size();
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("once %s: %.1f ms, %zu bytes\n", std::string(side).c_str(), elapsed.count(), bytes);
    return 0;
}

}  // namespace

// `JsonBench --once=serde` or `--once=nlohmann` times a single cold encode;
// anything else runs the benchmarks.
int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]).starts_with("--once=")) return encodeOnce(argv[1] + 7);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
