// Title cleaning (`TitleText::clean`) and summary-answer parsing
// (`SummaryAnswer::parsing`) of hostile title lines, 64 KiB to 1 MiB, against
// one ICU character iteration over the same text in the same run. Each
// pattern is a long run of what one cycle of the cleaning rules removes a
// little of; growth with the size shows the work is linear. The cleaning as
// it was (every cycle over the whole text, the tests' reference) runs at 4 and
// 8 KiB only, to show the growth it had.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "Archive/TitleText.h"
#include "Archive/TitleTextReference.h"
#include "Base/Text.h"
#include "Refine/SummaryAnswer.h"

namespace {

using namespace ruvel;

struct Pattern {
    std::string_view name;
    std::string_view run;
    bool aroundTitle;  // quotes stand on both sides of the title, marks before it
};

constexpr Pattern patterns[] = {
    {"quotes", "\"", true},         {"curly quotes", "\u201C", true},         {"list marks", "- ", false},
    {"heading marks", "# ", false}, {"alternating marks", "> - # + ", false},
};

// About `bytes` bytes of the pattern around the word "Title".
std::string hostileTitle(const Pattern& pattern, std::size_t bytes) {
    const std::size_t runs = bytes / pattern.run.size() / (pattern.aroundTitle ? 2 : 1);
    std::string run;
    run.reserve(runs * pattern.run.size());
    for (std::size_t i = 0; i < runs; ++i) run += pattern.run;
    return run + "Title" + (pattern.aroundTitle ? run : "");
}

void label(benchmark::State& state, const Pattern& pattern, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(std::string(pattern.name));
}

void BM_Clean(benchmark::State& state) {
    const Pattern& pattern = patterns[state.range(0)];
    const std::string text = hostileTitle(pattern, static_cast<std::size_t>(state.range(1)));
    if (TitleText::clean(text) != "Title") std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(TitleText::clean(text));
    label(state, pattern, text.size());
}

void BM_SummaryAnswer(benchmark::State& state) {
    const Pattern& pattern = patterns[state.range(0)];
    const std::string answer = hostileTitle(pattern, static_cast<std::size_t>(state.range(1))) + "\n\nWe met.";
    if (!SummaryAnswer::parsing(answer)) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(SummaryAnswer::parsing(answer));
    label(state, pattern, answer.size());
}

// The reference: one pass of the character iteration that the cleaning is built on.
void BM_CharacterIteration(benchmark::State& state) {
    const Pattern& pattern = patterns[state.range(0)];
    const std::string text = hostileTitle(pattern, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(text));
    label(state, pattern, text.size());
}

// The rule-by-rule cleaning, quadratic on these texts.
void BM_RuleByRule(benchmark::State& state) {
    const Pattern& pattern = patterns[state.range(0)];
    const std::string text = hostileTitle(pattern, static_cast<std::size_t>(state.range(1)));
    if (TitleTextReference::clean(text) != "Title") std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(TitleTextReference::clean(text));
    label(state, pattern, text.size());
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t pattern = 0; pattern < static_cast<std::int64_t>(std::size(patterns)); ++pattern) {
        for (std::int64_t kib : {64, 128, 256, 512, 1024}) benchmark->Args({pattern, kib * 1024});
    }
    benchmark->ArgNames({"pattern", "bytes"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Clean)->Apply(sizes);
BENCHMARK(BM_SummaryAnswer)->Apply(sizes);
BENCHMARK(BM_CharacterIteration)->Apply(sizes);
BENCHMARK(BM_RuleByRule)
    ->ArgsProduct({{0, 3}, {4 * 1024, 8 * 1024}})
    ->ArgNames({"pattern", "bytes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
