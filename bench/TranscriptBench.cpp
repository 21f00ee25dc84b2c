// Reading and rendering a long raw transcript: parseTranscript against a walk
// of the same bytes by the JSON parser that json::In reads with, in the same
// run; and the rendering of transcript.md from the parsed transcript, with
// its peak heap at three sizes to show that memory grows linearly.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#endif
#if __has_include(<simdjson.h>)
#include <simdjson.h>
#endif

#include "ElevenLabsAnswer.h"
#include "HeapTracking.h"
#include "Scribe/TranscriptResponse.h"
#include "Transcript/TranscriptRendering.h"

namespace {

using namespace ruvel;
using bench::elevenLabsAnswer;

enum class Parser { nlohmann, simdjson };

// The parser under json::In. The reference walk below uses it; when json::In
// moves to another parser, this is the one line to change.
constexpr Parser parserUnderIn = Parser::simdjson;

const std::string& answer() {
    static const std::string bytes = elevenLabsAnswer(30000);
    return bytes;
}

const Transcript::Names names{{"voice_anna_mobile", "Anna"}, {"voice_anna_desk", "Anna"}};

// Parses the bytes with `parser` and reads every item's six fields, as
// parseTranscript does, without building the typed values.
template <Parser P>
double walk(std::string_view bytes) {
    double sum = 0;
    if constexpr (P == Parser::nlohmann) {
#if __has_include(<nlohmann/json.hpp>)
        const auto document = nlohmann::ordered_json::parse(bytes);
        using namespace std::string_view_literals;
        for (const auto& word : document.at("words"sv)) {
            sum += static_cast<double>(word.at("text"sv).get_ref<const std::string&>().size());
            sum += static_cast<double>(word.at("type"sv).get_ref<const std::string&>().size());
            for (std::string_view key : {"logprob"sv, "start"sv, "end"sv}) {
                if (auto it = word.find(key); it != word.end() && it->is_number()) sum += it->get<double>();
            }
            if (auto it = word.find("speaker_id"sv); it != word.end() && it->is_string()) {
                sum += static_cast<double>(it->get_ref<const std::string&>().size());
            }
        }
#else
        static_assert(P != Parser::nlohmann, "nlohmann/json is not installed");
#endif
    } else {
#if __has_include(<simdjson.h>)
        static simdjson::dom::parser parser;
        const simdjson::padded_string padded(bytes);
        simdjson::dom::element document = parser.parse(padded);
        for (simdjson::dom::element word : document["words"].get_array()) {
            sum += static_cast<double>(std::string_view(word["text"]).size());
            sum += static_cast<double>(std::string_view(word["type"]).size());
            for (const char* key : {"logprob", "start", "end"}) {
                double value = 0;
                if (word[key].get(value) == simdjson::SUCCESS) sum += value;
            }
            std::string_view speaker;
            if (word["speaker_id"].get(speaker) == simdjson::SUCCESS) sum += static_cast<double>(speaker.size());
        }
#else
        static_assert(P != Parser::simdjson, "simdjson is not installed");
#endif
    }
    return sum;
}

void BM_ParseTranscript(benchmark::State& state) {
    const auto& bytes = answer();
    for (auto _ : state) {
        TranscriptResponse response = parseTranscript(bytes);
        benchmark::DoNotOptimize(response.words.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size() * state.iterations()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseTranscript)->Unit(benchmark::kMillisecond);

void BM_ParserWalk(benchmark::State& state) {
    const auto& bytes = answer();
    for (auto _ : state) benchmark::DoNotOptimize(walk<parserUnderIn>(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size() * state.iterations()));
    state.SetLabel(parserUnderIn == Parser::nlohmann ? "nlohmann" : "simdjson");
}
BENCHMARK(BM_ParserWalk)->Unit(benchmark::kMillisecond);

// A cleaned text for every base turn and a few corrections, as after a
// refinement and some editing: the full rendering path.
struct SideFiles {
    CleanedTranscript cleaned;
    TranscriptEdits edits;
};

SideFiles sideFiles(const TranscriptResponse& response, const std::string& hash) {
    SideFiles files;
    files.cleaned.rawSHA256 = hash;
    for (const auto& turn : Transcript::baseTurns(response)) files.cleaned.turns.push_back(turn.text + ".");
    files.edits.rawSHA256 = hash;
    files.edits.speakerNames = {{"speaker_1", "Jana"}};
    for (const auto& turn : Transcript::turns(response, names, {}, nullptr, {})) {
        if (turn.id % 5 == 0) files.edits.correct(turn.baseTurns, "Corrected.");
    }
    return files;
}

void BM_Render(benchmark::State& state) {
    const auto& bytes = answer();
    const TranscriptResponse response = parseTranscript(bytes);
    const std::string hash = TranscriptRendering::sha256(bytes);
    const bool withSideFiles = state.range(0) != 0;
    const SideFiles files = sideFiles(response, hash);
    const std::optional<CleanedTranscript> cleaned = withSideFiles ? std::optional(files.cleaned) : std::nullopt;
    const std::optional<TranscriptEdits> edits = withSideFiles ? std::optional(files.edits) : std::nullopt;
    std::size_t size = 0;
    for (auto _ : state) {
        auto rendered = TranscriptRendering::render(response, hash, cleaned, edits, names);
        size = rendered.markdown.size();
        benchmark::DoNotOptimize(rendered.markdown.data());
    }
    state.counters["markdown_bytes"] = static_cast<double>(size);
    state.SetLabel(withSideFiles ? "cleaned + corrections" : "raw only");
}
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peak heap of one rendering above what was in use before it.
void BM_RenderPeakHeap(benchmark::State& state) {
    const int words = static_cast<int>(state.range(0));
    const std::string bytes = elevenLabsAnswer(words);
    const TranscriptResponse response = parseTranscript(bytes);
    const std::string hash = TranscriptRendering::sha256(bytes);
    const SideFiles files = sideFiles(response, hash);
    const std::optional<CleanedTranscript> cleaned(files.cleaned);
    const std::optional<TranscriptEdits> edits(files.edits);
    std::int64_t peak = 0;
    for (auto _ : state) {
        heapInUse = 0;
        heapPeak = 0;
        tracking = true;
        {
            auto rendered = TranscriptRendering::render(response, hash, cleaned, edits, names);
            benchmark::DoNotOptimize(rendered.markdown.data());
        }
        tracking = false;
        peak = heapPeak;
    }
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["bytes_per_word"] = static_cast<double>(peak) / words;
}
BENCHMARK(BM_RenderPeakHeap)->Arg(15000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
