/*
 * Pins down how text is cut into numbered pieces, sent as a chunk, read back from a model's answer
 * and put together again. Table-driven cases cover marker lines, answer parsing and the two size
 * rules, each naming the exact Problem expected, or none. Further tests then run validate, which
 * chains parsing and the size rules, and assemble, which files cleaned texts under their turns.
 * The last test drives the whole path from pieces through pack, message, validate and assemble on
 * random turns. Failures surface as thrown Problem values, which test::thrown catches so they can
 * be compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <variant>

#include "Base/Text.h"
#include "Refine/CleanupChunks.h"
#include "Support/Thrown.h"

namespace ruvel {

namespace CleanupChunks {
// GoogleTest finds this by argument-dependent lookup, so it must live in this namespace rather
// than the anonymous one below. Failed comparisons then print the description instead of raw
// bytes.
void PrintTo(const Problem& problem, std::ostream* out) { *out << problem.description(); }
}  // namespace CleanupChunks

namespace {

using namespace CleanupChunks;
using Texts = std::vector<std::string>;

// Zero times gives an empty string, which the size cases use for an item that was cleaned away.
std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// An empty expected value means the line is not a marker line and would be read as ordinary text.
struct ItemNumberCase {
    std::string line;
    std::optional<std::uint32_t> expected;
};

class ItemNumber : public testing::TestWithParam<ItemNumberCase> {};

TEST_P(ItemNumber, NeedsTheMarkerAndOneToNineASCIIDigits) {
    EXPECT_EQ(itemNumber(GetParam().line), GetParam().expected) << GetParam().line;
}

// The limit is on digits, not on value: 1234567890 would fit in 32 bits but has ten digits, so it
// is refused, while nine digits can never overflow. Whitespace around the marker is ignored,
// including the no-break and em spaces, but none may stand between the marker and its digits. Zero
// is accepted here and is left to the numbering check in parse, as the startsAtZero case shows.
INSTANTIATE_TEST_SUITE_P(Cases, ItemNumber,
                         testing::Values(ItemNumberCase{"@@1", 1}, ItemNumberCase{"@@01", 1},
                                         ItemNumberCase{" @@7\t", 7}, ItemNumberCase{"\u00A0@@12\u2003", 12},
                                         ItemNumberCase{"@@123456789", 123456789}, ItemNumberCase{"@@000000000", 0},
                                         ItemNumberCase{"@@1234567890", std::nullopt},
                                         ItemNumberCase{"@@", std::nullopt}, ItemNumberCase{"@@ 1", std::nullopt},
                                         ItemNumberCase{"@@1.", std::nullopt}, ItemNumberCase{"@@1:", std::nullopt},
                                         ItemNumberCase{"@@-1", std::nullopt}, ItemNumberCase{"@@+1", std::nullopt},
                                         ItemNumberCase{"@@\u0661", std::nullopt},  // Arabic-Indic digit one
                                         ItemNumberCase{"@@\uFF11", std::nullopt},  // fullwidth digit one
                                         ItemNumberCase{"@1", std::nullopt}, ItemNumberCase{"x@@1", std::nullopt},
                                         ItemNumberCase{"@@1 text", std::nullopt}));

// The variant holds either the item texts or the Problem that parse must throw. The name becomes
// part of the test's name, so it must be unique and made of letters, digits and underscores.
struct ParseCase {
    std::string name;
    std::string answer;
    std::size_t count;
    std::variant<Texts, Problem> expected;
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsItemsOrNamesTheProblem) {
    const ParseCase& c = GetParam();
    if (const auto* texts = std::get_if<Texts>(&c.expected)) {
        EXPECT_EQ(parse(c.answer, c.count), *texts);
    } else {
        const auto problem = test::thrown<Problem>([&] { parse(c.answer, c.count); });
        // Stops here when nothing was thrown, since the next line dereferences the result.
        ASSERT_TRUE(problem) << "accepted";
        EXPECT_EQ(*problem, std::get<Problem>(c.expected)) << problem->description();
    }
}

// Fence lines are dropped as a pair; a lone opening fence counts as text before the first item. A
// line that fails the marker syntax belongs to the item above it, so "@@2." joins item 1, the
// numbering {1} still matches a count of 1, and the leftover "@@" is then reported for item 1.
// Numbers must run from 1 to the count in order, without gaps or repeats.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    testing::Values(
        ParseCase{"bare", "@@1\nA\n@@2\nB", 2, Texts{"A", "B"}},
        ParseCase{"bodyLinesKept", "@@1\n  line one\n\nline two  \n@@2\n", 2, Texts{"line one\n\nline two", ""}},
        ParseCase{"carriageReturnLineFeeds", "@@1\r\nA\r\n\r\nA2\r\n@@2\r\nB\r\n", 2, Texts{"A\n\nA2", "B"}},
        // "\r\r\n" reads as "\r\n": a line ending in a carriage return loses it.
        ParseCase{"lineLosesACarriageReturn", "@@1\nA\r\r\nB", 1, Texts{"A\nB"}},
        ParseCase{"blankLinesBeforeTheFirstItem", "\n  \n\t\n@@1\nA\n\n", 1, Texts{"A"}},
        ParseCase{"codeFence", "```text\n@@1\nA\n@@2\nB\n```", 2, Texts{"A", "B"}},
        ParseCase{"codeFenceWithBlankLinesAround", "\n  ```\n@@1\nA\n ``` \n\n", 1, Texts{"A"}},
        ParseCase{"codeFenceOpenedOnly", "```\n@@1\nA", 1, Problem::textOutsideItems()},
        ParseCase{"sentenceBeforeTheFirstItem", "Here you go:\n@@1\nA", 1, Problem::textOutsideItems()},
        ParseCase{"leadingZeros", "@@01\nA\n@@002\nB", 2, Texts{"A", "B"}},
        ParseCase{"spaceAfterTheMarker", "@@ 1\nA", 1, Problem::textOutsideItems()},
        ParseCase{"dottedNumberIsText", "@@1\nA\n@@2.\nB", 1, Problem::markerInText(1)},
        ParseCase{"markerInsideText", "@@1\nA\n@@2\nsee @@3 here", 2, Problem::markerInText(2)},
        ParseCase{"repeatedItem", "@@1\nA\n@@2\nB\n@@2\nB", 2, Problem::numbers(2, {1, 2, 2})},
        ParseCase{"reordered", "@@2\nB\n@@1\nA", 2, Problem::numbers(2, {2, 1})},
        ParseCase{"missing", "@@1\nA", 2, Problem::numbers(2, {1})},
        ParseCase{"startsAtZero", "@@0\nA\n@@1\nB", 2, Problem::numbers(2, {0, 1})},
        // Numbering is checked before the items' texts.
        ParseCase{"numbersBeforeMarkers", "@@1\nA @@\n@@3\nB", 2, Problem::numbers(2, {1, 3})},
        ParseCase{"emptyAnswerForNoPieces", "", 0, Texts{}},
        ParseCase{"emptyAnswer", " \n ", 1, Problem::numbers(1, {})}),
    [](const auto& row) { return row.param.name; });

TEST(Problem, Descriptions) {
    // The description gives how many numbers were found, not which ones, so a repeated item reads
    // as "got 3".
    EXPECT_EQ(Problem::numbers(2, {1, 2, 2}).description(), "expected items 1 to 2, got 3");
    EXPECT_EQ(Problem::numbers(2, {2, 1}).description(), "expected items 1 to 2, got 2");
    EXPECT_EQ(Problem::numbers(12000, {}).description(), "expected items 1 to 12000, got 0");
    EXPECT_EQ(Problem::markerInText(3).description(), "item 3 holds the marker");
    EXPECT_EQ(Problem::length(395).description(), "cleaned length 395 per mille of the original");
    EXPECT_EQ(Problem::grown(1).description(), "item 1 grew beyond the allowance");
    EXPECT_EQ(Problem::textOutsideItems().description(), "text outside the items");
    EXPECT_NE(Problem::markerInText(1), Problem::grown(1));
    // Both would be described as "expected items 1 to 2, got 1", yet they differ: equality looks
    // at the numbers themselves, so the parse cases check more than the wording.
    EXPECT_NE(Problem::numbers(2, {1}), Problem::numbers(2, {2}));
}

// A chunk of one piece per length, of "é" written as e plus a combining accent,
// so that bytes, scalars and characters all differ.
Chunk chunkOfLengths(std::initializer_list<std::size_t> lengths) {
    Chunk chunk;
    // The 0 is the turn index, so all pieces belong to the first turn. Each unit is three bytes
    // and two scalars but one character.
    for (std::size_t length : lengths) chunk.pieces.push_back({0, repeated("e\u0301", length)});
    return chunk;
}

// Uses the precomposed letter, two bytes and one scalar, unlike the originals. Counting bytes
// would turn the accepted 80 out of 200 into 160 out of 600, well under the 0.4 limit.
Texts textsOfLengths(std::initializer_list<std::size_t> lengths) {
    Texts out;
    for (std::size_t length : lengths) out.push_back(repeated("\u00E9", length));
    return out;
}

struct CheckCase {
    std::string name;
    Chunk chunk;
    Texts cleaned;
    std::optional<Problem> expected;
};

class Checks : public testing::TestWithParam<CheckCase> {};

// Both checks share one lambda, so a Problem from the length check keeps the growth check from
// running.
TEST_P(Checks, LengthThenGrowth) {
    const CheckCase& c = GetParam();
    const auto problem = test::thrown<Problem>([&] {
        checkLength(c.chunk, c.cleaned);
        checkGrowth(c.chunk, c.cleaned);
    });
    EXPECT_EQ(problem, c.expected) << (problem ? problem->description() : "accepted");
}

// The length rule starts at 200 original characters and compares sums over the chunk, so 199 may
// shrink to nothing. It judges the exact ratio, not the rounded figure: 7201 of 6000 is reported
// as 1200 per mille and still refused. The growth rule applies per item, and the rows fit an
// allowance of 1.2 times the original plus 20, rounded down: 10 gives 32, 1 gives 21, 5 gives 26.
INSTANTIATE_TEST_SUITE_P(
    Cases, Checks,
    testing::Values(
        CheckCase{"below200Shrinks", chunkOfLengths({199}), textsOfLengths({0}), std::nullopt},
        CheckCase{"below200GrowsWithinItsAllowance", chunkOfLengths({100, 99}), textsOfLengths({140, 138}),
                  std::nullopt},
        CheckCase{"ratio0_4", chunkOfLengths({200}), textsOfLengths({80}), std::nullopt},
        CheckCase{"belowRatio0_4", chunkOfLengths({200}), textsOfLengths({79}), Problem::length(395)},
        CheckCase{"ratio1_2", chunkOfLengths({200}), textsOfLengths({240}), std::nullopt},
        CheckCase{"aboveRatio1_2", chunkOfLengths({200}), textsOfLengths({241}), Problem::length(1205)},
        CheckCase{"halfPerMilleRoundsUp", chunkOfLengths({400}), textsOfLengths({159}), Problem::length(398)},
        CheckCase{"fullChunkJustBelow", chunkOfLengths({6000}), textsOfLengths({2399}), Problem::length(400)},
        CheckCase{"fullChunkJustAbove", chunkOfLengths({3000, 3000}), textsOfLengths({3600, 3601}),
                  Problem::length(1200)},
        CheckCase{"lengthSumsTheItems", chunkOfLengths({100, 100}), textsOfLengths({40, 39}), Problem::length(395)},
        CheckCase{"tenMayBecome32", chunkOfLengths({10}), textsOfLengths({32}), std::nullopt},
        CheckCase{"tenMayNotBecome33", chunkOfLengths({10}), textsOfLengths({33}), Problem::grown(1)},
        CheckCase{"oneMayBecome21", chunkOfLengths({1}), textsOfLengths({21}), std::nullopt},
        CheckCase{"oneMayNotBecome22", chunkOfLengths({1}), textsOfLengths({22}), Problem::grown(1)},
        CheckCase{"fiveMayBecome26", chunkOfLengths({5}), textsOfLengths({26}), std::nullopt},
        CheckCase{"firstGrownItemIsNamed", chunkOfLengths({100, 10, 10}), textsOfLengths({100, 33, 40}),
                  Problem::grown(2)},
        CheckCase{"itemMayVanish", chunkOfLengths({150, 100}), textsOfLengths({150, 0}), std::nullopt}),
    [](const auto& row) { return row.param.name; });

// Each answer breaks several rules at once, so the Problem reported shows the order: stray text,
// numbering, markers inside items, length, growth.
TEST(Validate, StopsAtTheFirstFailingRuleInOrder) {
    const Chunk chunk = chunkOfLengths({200});
    const std::string tooLong = "@@1\n" + repeated("x", 300);
    auto problemOf = [&](const std::string& answer) { return test::thrown<Problem>([&] { validate(answer, chunk); }); };
    EXPECT_EQ(problemOf(tooLong), Problem::length(1500));  // also grown, but length comes first
    EXPECT_EQ(problemOf("Sure!\n@@2\n@@"), Problem::textOutsideItems());
    EXPECT_EQ(problemOf("@@2\n@@"), Problem::numbers(1, {2}));
    EXPECT_EQ(problemOf("@@1\n@@ " + repeated("x", 300)), Problem::markerInText(1));
    // 150 of 200 characters is a ratio of 0.75, inside the limits, and the fence is removed before
    // the items are read.
    EXPECT_EQ(validate("```\n@@1\n" + repeated("y", 150) + "\n```", chunk), Texts{repeated("y", 150)});
}

// A runaway model answer is read in one pass and rejected, however long.
TEST(Validate, RunawayAnswersAreRejected) {
    const Chunk chunk = chunkOfLengths({300});
    std::string repeatedItems;
    for (int i = 0; i < 200000; ++i) repeatedItems += "@@1\nsame\n";
    const auto numbers = test::thrown<Problem>([&] { validate(repeatedItems, chunk); });
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->description(), "expected items 1 to 1, got 200000");

    const std::string endless = "@@1\n" + repeated("blah ", 1 << 20);
    // Trimming drops the final space, leaving 5242879 characters against 300, which is 17476263
    // per mille. The length times 1000 exceeds 32 bits, so a narrower product would give another
    // number.
    EXPECT_EQ(test::thrown<Problem>([&] { validate(endless, chunk); }), Problem::length(17476263));
}

TEST(Assemble, JoinsNonEmptyCleanedTextsPerTurn) {
    // Each piece carries its turn index, and cleaned texts match pieces by position. Turn 0 skips
    // its empty middle text without a double space, turn 1 has no pieces but still gets an empty
    // entry, and the piece for turn 9 is dropped because only four turns are asked for.
    const std::vector<Piece> pieces{{0, "a"}, {0, "b"}, {0, "c"}, {2, "d"}, {3, "e"}, {9, "f"}};
    EXPECT_EQ(assemble(4, pieces, {"A", "", "C", "", "E", "F"}), (Texts{"A C", "", "", "E"}));
    // Walks the shorter of the two lists.
    EXPECT_EQ(assemble(2, pieces, {"A", "B"}), (Texts{"A B", ""}));
    EXPECT_EQ(assemble(2, {{1, "x"}}, {"X", "Y"}), (Texts{"", "X"}));
    EXPECT_EQ(assemble(0, pieces, {"A"}), Texts{});
}

// Generated transcripts echoed by a model that changes nothing come back as
// their trimmed turns: a turn within the limit as it was, a longer one as its
// parts joined with single spaces.
TEST(RoundTrip, EchoedMessagesAssembleToTheTrimmedTurns) {
    // Mixes characters built from several scalars, such as a flag, a skin-toned emoji and an
    // accent on a space, with whitespace and sentence ends, so that cutting and trimming meet
    // awkward boundaries.
    const std::vector<std::string> fragments{"a",
                                             "b",
                                             "Zz",
                                             "\u00E9",
                                             "e\u0301",
                                             "\U0001F1E8\U0001F1FF",
                                             "\U0001F44D\U0001F3FD",
                                             " ",
                                             "  ",
                                             "\n",
                                             "\t",
                                             ".",
                                             "!",
                                             "?",
                                             "\u2026",
                                             "\u00A0",
                                             " \u0301",
                                             "@",
                                             "1",
                                             "\"",
                                             "\u2028",
                                             "3.14"};
    const unsigned seed = 20261212;
    std::mt19937 random(seed);
    // Yields 0 to n - 1. n must not be zero, because n - 1 would wrap around.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    for (int round = 0; round < 300; ++round) {
        const std::size_t limit = 1 + below(40);
        Texts turns(below(12));
        for (auto& turn : turns) {
            // Two "@" fragments can land side by side and form the marker, which validate would
            // refuse inside an item, so such a turn is drawn again. Single "@" signs stay in.
            do {
                turn.clear();
                // Up to three times the limit in fragments gives turns on both sides of it,
                // including empty ones.
                for (std::size_t n = below(3 * limit); n > 0; --n) turn += fragments[below(fragments.size())];
            } while (turn.find("@@") != std::string::npos);
        }

        const std::vector<Piece> all = pieces(turns, limit);
        Texts cleaned;
        for (const Chunk& chunk : pack(all, limit)) {
            ASSERT_LE(chunk.characters(), limit);
            // The chunk's own message serves as the answer, so message must write the format that
            // parse reads. Chunks here hold at most 40 characters, so the 0.4 to 1.2 ratio rule
            // does not come into play.
            const Texts texts = validate(chunk.message(), chunk);
            // Appending in chunk order keeps cleaned aligned with all, which assemble relies on.
            cleaned.insert(cleaned.end(), texts.begin(), texts.end());
        }
        for (const Piece& piece : all) {
            ASSERT_FALSE(piece.text.empty());
            ASSERT_LE(graphemeCount(piece.text), limit) << piece.text;
        }

        const Texts assembled = assemble(turns.size(), all, cleaned);
        ASSERT_EQ(assembled.size(), turns.size());
        for (std::size_t i = 0; i < turns.size(); ++i) {
            const std::string trimmed = trimmingWhitespace(turns[i]);
            std::string expected;
            // A turn of whitespace alone trims to nothing and lands here, so its expected result
            // is the empty string.
            if (graphemeCount(trimmed) <= limit) {
                expected = trimmed;
            } else {
                for (const std::string& part : split(trimmed, limit)) expected += (expected.empty() ? "" : " ") + part;
            }
            ASSERT_EQ(assembled[i], expected) << "seed " << seed << ", round " << round << ", turn " << i;
        }
    }
}

}  // namespace
}  // namespace ruvel
