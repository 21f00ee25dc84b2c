// Cutting a transcript into cleanup pieces, packing them and writing every
// chunk's message, against one ICU character-boundary iteration over the same
// text in the same run. Each case runs at two sizes, the second twice the
// first, to show the work grows linearly.
//
// Transcript: 3,000 turns (6,000 at double size) of generated Czech-like
// sentences, 300,000 characters in all, a few turns longer than the 6,000
// character limit. Word: one word of 13,000 characters (26,000).

#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/Text.h"
#include "Refine/CleanupChunks.h"

namespace {

using namespace ruvel;

// Words with letters of one, two and three bytes and a decomposed accent.
const std::vector<std::string> words{"no",      "tak",  "vlastn\u011B", "prost\u011B", "rozpo\u010Det",
                                     "\u017Ee", "jo",   "projekt",      "term\u00EDn", "zpr\u00E1va",
                                     "e\u0301", "3.14", "\u2026",       "t\u00FDm",    "smlouva"};
const std::vector<std::string> stops{".", "?", "!", ","};

// Turns whose lengths sum to `characters`; every 500th turn is long enough to be split.
std::vector<std::string> transcript(std::size_t turns, std::size_t characters) {
    std::mt19937 random(7);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::vector<std::string> out(turns);
    std::size_t longTurns = 0;
    for (std::size_t i = 0; i < turns; i += 500) ++longTurns;
    const std::size_t longLength = 9000;
    const std::size_t rest = characters - longTurns * longLength;
    const std::size_t shortTurns = turns - longTurns;
    std::size_t total = 0;
    for (std::size_t i = 0, shortIndex = 0; i < turns; ++i) {
        const std::size_t target =
            i % 500 == 0 ? longLength : rest / shortTurns + (shortIndex++ < rest % shortTurns ? 1 : 0);
        std::string& turn = out[i];
        std::size_t count = 0;
        while (count < target) {
            std::string word = pick(words);
            if (count > 0) {
                word = (random() % 6 == 0 ? pick(stops) + " " : std::string(" ")) + word;
            }
            const std::size_t length = graphemeCount(word);
            if (count + length > target) break;
            turn += word;
            count += length;
        }
        while (count < target) {
            turn += 'a';
            ++count;
        }
        total += count;
    }
    if (total != characters) std::abort();
    return out;
}

std::size_t chunkWork(const std::vector<std::string>& turns) {
    std::size_t bytes = 0;
    const auto pieces = CleanupChunks::pieces(turns, CleanupChunks::maxCharacters);
    for (const auto& chunk : CleanupChunks::pack(pieces, CleanupChunks::maxCharacters)) bytes += chunk.message().size();
    return bytes;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// The reference: every character boundary of the text, found by ICU.
std::size_t iterateCharacters(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    iterator->setText(utext.get(), status);
    if (U_FAILURE(status)) std::abort();
    std::size_t count = 0;
    for (std::int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) ++count;
    return count;
}

std::string joined(const std::vector<std::string>& turns) {
    std::string out;
    for (const auto& turn : turns) out += turn + "\n";
    return out;
}

const std::vector<std::string>& transcriptOfSize(std::int64_t scale) {
    static const std::vector<std::string> single = transcript(3000, 300000);
    static const std::vector<std::string> twice = transcript(6000, 600000);
    return scale == 1 ? single : twice;
}

const std::vector<std::string>& wordOfSize(std::int64_t scale) {
    static const std::vector<std::string> single{std::string(13000, 'w')};
    static const std::vector<std::string> twice{std::string(26000, 'w')};
    return scale == 1 ? single : twice;
}

void BM_TranscriptChunks(benchmark::State& state) {
    const auto& turns = transcriptOfSize(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(chunkWork(turns));
}

void BM_TranscriptICUIteration(benchmark::State& state) {
    const std::string text = joined(transcriptOfSize(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(iterateCharacters(text));
}

void BM_WordChunks(benchmark::State& state) {
    const auto& turns = wordOfSize(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(chunkWork(turns));
}

void BM_WordICUIteration(benchmark::State& state) {
    const std::string text = joined(wordOfSize(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(iterateCharacters(text));
}

BENCHMARK(BM_TranscriptChunks)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptICUIteration)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordChunks)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordICUIteration)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
