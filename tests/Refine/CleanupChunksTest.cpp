/*
 * Checks the steps that turn transcript turns into chunks. split cuts one text at sentence ends,
 * then between words, then inside a word that is too long; pieces trims the turns, leaves out
 * blank ones and tags each cut part with the index of its turn; pack gathers pieces in order into
 * chunks up to a limit; and a chunk's message numbers its items. Lengths are counted in graphemes,
 * so several test texts use accents to tell characters from bytes.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Base/Text.h"
#include "Refine/CleanupChunks.h"

namespace ruvel {
namespace {

using namespace CleanupChunks;
using Texts = std::vector<std::string>;

// Appends whole units, since a "character" here may take several bytes, which the fill constructor
// of std::string cannot repeat. Zero times gives an empty text.
std::string repeatedUnit(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Reduces parts to their lengths in the unit the limit uses, so a failed check on a long text
// prints a few numbers and not thousands of letters.
std::vector<std::size_t> characterCounts(const Texts& texts) {
    std::vector<std::size_t> out;
    for (const auto& text : texts) out.push_back(graphemeCount(text));
    return out;
}

// The name becomes part of the test's name, so it must be unique within the table and hold nothing
// but letters, digits and underscores, as GoogleTest requires.
struct SplitCase {
    std::string name;
    std::string text;
    std::size_t limit;
    Texts expected;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, CutsAtSentencesThenWordsThenHard) {
    EXPECT_EQ(split(GetParam().text, GetParam().limit), GetParam().expected);
}

// A joining space counts against the limit. "Aa. Bb. Cc" is 3+1+3+1+2 = 10 characters and
// therefore full, which leaves "dd" to open the next part. With limit 4, the rest "ij" of a sliced
// word stays open and " k" brings it to exactly 4, while the full slice "efgh" takes nothing more.
// The open "x" is closed before slicing begins, so no slice is shortened to fill it up.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    testing::Values(
        // Within the limit a text is kept as it is, line breaks and runs of spaces included.
        SplitCase{"exactlyTheLimit", "Ab.\n\nCd  e", 10, {"Ab.\n\nCd  e"}},
        SplitCase{"oneOverAtSentences", "Aaaa. Bbbbb", 10, {"Aaaa.", "Bbbbb"}},
        SplitCase{"sentencesJoinWhileTheyFit", "A. B. C. Ddddddddd.", 10, {"A. B. C.", "Ddddddddd."}},
        // Words of a long sentence join the open part like sentences do.
        SplitCase{"lineBreaksBecomeSpaces", "Aa.\nBb.\n\nCc dd ee ff", 10, {"Aa. Bb. Cc", "dd ee ff"}},
        SplitCase{"longSentenceAtWords", "one two three four", 10, {"one two", "three four"}},
        SplitCase{"wordRunsCountAsOneBreak", "one \n\t two   three four", 10, {"one two", "three four"}},
        SplitCase{"longWordSlices", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        SplitCase{"lastSliceTakesTheNextWord", "abcdefghij k", 4, {"abcd", "efgh", "ij k"}},
        SplitCase{"sliceClosesTheOpenPart", "x abcdefgh", 4, {"x", "abcd", "efgh"}},
        SplitCase{"fullLastSliceTakesNothing", "abcdefgh yz", 4, {"abcd", "efgh", "yz"}},
        SplitCase{"limitOne", "ab c", 1, {"a", "b", "c"}},
        // Characters, not bytes: each e with its combining accent is one.
        SplitCase{"countsCharacters",
                  "e\u0301e\u0301e\u0301e\u0301 e\u0301e\u0301",
                  4,
                  {"e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301"}},
        // White space carrying a combining mark: trimming the sentence leaves the
        // mark, which begins the sentence's first word.
        SplitCase{"trimInsideACharacter", "Aa.  \u0301bb cc", 5, {"Aa.", "\u0301bb", "cc"}}),
    [](const auto& row) { return row.param.name; });

// 13000 is 6000 + 6000 + 1000, so the rest of the word stays open and still has room for the tail:
// 1000 + 1 + 4 = 1005 characters.
TEST(Split, ThirteenThousandCharacterWordGivesTwoFullSlicesAndTheRest) {
    const std::string word(13000, 'w');
    EXPECT_EQ(characterCounts(split(word, maxCharacters)), (std::vector<std::size_t>{6000, 6000, 1000}));

    const Texts withTail = split(word + " tail", maxCharacters);
    ASSERT_EQ(withTail.size(), 3u);
    EXPECT_EQ(withTail[2], std::string(1000, 'w') + " tail");

    // The same with characters of several bytes and scalars.
    const Texts wide = split(repeatedUnit("\u0161\u0301", 13000), maxCharacters);
    // Each unit is two scalars in four bytes, 52000 bytes in all. Counting bytes or scalars would
    // give more slices, and a cut between a letter and its accent would show in the exact
    // comparison of the middle slice.
    EXPECT_EQ(characterCounts(wide), (std::vector<std::size_t>{6000, 6000, 1000}));
    EXPECT_EQ(wide[1], repeatedUnit("\u0161\u0301", 6000));
}

// No part could hold even one character under a limit of zero, so both functions throw and return
// no result.
TEST(Split, ZeroLimitIsRefused) {
    EXPECT_THROW(split("text", 0), std::invalid_argument);
    EXPECT_THROW(pieces({"text"}, 0), std::invalid_argument);
}

// These rows have no name; the check prints the text itself to tell which one failed.
struct SentenceCase {
    std::string text;
    Texts expected;
};

class Sentences : public testing::TestWithParam<SentenceCase> {};

TEST_P(Sentences, EndAtStopsFollowedByWhiteSpace) {
    EXPECT_EQ(sentences(GetParam().text), GetParam().expected) << GetParam().text;
}

// A stop ends a sentence when white space or the end of the text comes right after it. In 3.14 a
// digit follows and in "Stop." a quotation mark, so neither is cut; in "?!" the cut comes after
// the last mark. A stop standing alone is a sentence of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sentences,
    testing::Values(SentenceCase{"One. Two! Three? Four\u2026 Five", {"One.", "Two!", "Three?", "Four\u2026", "Five"}},
                    SentenceCase{"He said \"Stop.\" Then left.", {"He said \"Stop.\" Then left."}},
                    SentenceCase{"Really?! Yes.", {"Really?!", "Yes."}},
                    SentenceCase{"Pi is 3.14 today.", {"Pi is 3.14 today."}},
                    SentenceCase{"End.\nNext", {"End.", "Next"}},
                    SentenceCase{"Wait.\r\nGo", {"Wait.", "Go"}},  // CR LF is one white space character
                    SentenceCase{"A.  B", {"A.", "B"}}, SentenceCase{"A. . B", {"A.", ".", "B"}},
                    SentenceCase{"  Trailing.  ", {"Trailing."}},
                    SentenceCase{"Stop.\u0301 Not", {"Stop.\u0301 Not"}},  // a stop with a mark is another character
                    SentenceCase{" \t\n", {}}, SentenceCase{"", {}}));

// Blank turns give no piece but keep their index: turns 1 and 2 vanish and "a  b" is still turn 3.
// The index is what leads a piece back to its turn, so it must not be renumbered.
TEST(Pieces, TrimTurnsAndSkipBlankOnes) {
    const std::vector<Piece> expected{{0, "Hello"}, {3, "a  b"}};
    EXPECT_EQ(pieces({"  Hello \n", "   \n", "", "a  b"}, 10), expected);
}

// "Aaaa. Bbbb" is 5+1+4 = 10 characters and stays whole; one more letter makes 11 and gives two
// pieces, both carrying the index of the same turn.
TEST(Pieces, ATurnOfTheLimitIsOnePieceAndOneMoreIsCut) {
    EXPECT_EQ(pieces({"Aaaa. Bbbb"}, 10), (std::vector<Piece>{{0, "Aaaa. Bbbb"}}));
    EXPECT_EQ(pieces({"x", "Aaaa. Bbbbb"}, 10), (std::vector<Piece>{{0, "x"}, {1, "Aaaa."}, {1, "Bbbbb"}}));
    EXPECT_EQ(pieces({"one two three four"}, 10), (std::vector<Piece>{{0, "one two"}, {0, "three four"}}));
}

// Turn indexes follow the position in the list. The letter is one character in two bytes, so
// counting bytes would double the lengths and change the expected chunks.
std::vector<Piece> piecesOfLengths(std::initializer_list<std::size_t> lengths) {
    std::vector<Piece> out;
    std::size_t turn = 0;
    for (std::size_t length : lengths) out.push_back({turn++, repeatedUnit("\u00E9", length)});
    return out;
}

std::vector<std::vector<std::size_t>> chunkShape(const std::vector<Chunk>& chunks) {
    std::vector<std::vector<std::size_t>> out;
    for (const Chunk& chunk : chunks) {
        std::vector<std::size_t> lengths;
        for (const Piece& piece : chunk.pieces) lengths.push_back(graphemeCount(piece.text));
        out.push_back(lengths);
    }
    return out;
}

// A sum equal to the limit still fits: 3000 + 3000 is one chunk, 3000 + 3001 is two. Order is kept
// and earlier chunks are not reopened, so the last 1 in {6000, 1, 5999, 1} gets its own chunk
// after 1 + 5999 has filled the second.
TEST(Pack, FillsChunksInOrderUpToTheLimit) {
    using Shape = std::vector<std::vector<std::size_t>>;
    EXPECT_EQ(chunkShape(pack(piecesOfLengths({3000, 3000, 1}), maxCharacters)), (Shape{{3000, 3000}, {1}}));
    EXPECT_EQ(chunkShape(pack(piecesOfLengths({3000, 3001}), maxCharacters)), (Shape{{3000}, {3001}}));
    EXPECT_EQ(chunkShape(pack(piecesOfLengths({6000, 1, 5999, 1}), maxCharacters)), (Shape{{6000}, {1, 5999}, {1}}));
    EXPECT_EQ(chunkShape(pack(piecesOfLengths({1, 2, 3}), 2000)), (Shape{{1, 2, 3}}));
    // No pieces give no chunks, as opposed to one empty chunk.
    EXPECT_TRUE(pack({}, maxCharacters).empty());

    const auto chunks = pack(piecesOfLengths({3000, 3000, 1}), maxCharacters);
    EXPECT_EQ(chunks[0].characters(), 6000u);
    // The piece moved into the second chunk keeps its turn index 2; packing does not restart it.
    EXPECT_EQ(chunks[1].pieces.front().turn, 2u);
}

// Item numbers are positions within the chunk, not turn indexes: turns 4, 4 and 7 become items 1,
// 2 and 3.
TEST(Chunk, MessageNumbersItemsFromOne) {
    const Chunk chunk{{{4, "First line\nsecond line"}, {4, "b"}, {7, "c"}}};
    EXPECT_EQ(chunk.message(), "@@1\nFirst line\nsecond line\n@@2\nb\n@@3\nc");
    // 10 + 1 + 11 for the first item, whose inner line break does count, plus 1 and 1.
    EXPECT_EQ(chunk.characters(), 24u);  // the markers and the item line breaks do not count
    EXPECT_EQ(Chunk{}.message(), "");

    // Numbers of two digits are written without padding, and the message ends with no line break.
    std::vector<Piece> many(12, Piece{0, "x"});
    EXPECT_TRUE(Chunk{many}.message().ends_with("\n@@10\nx\n@@11\nx\n@@12\nx"));
}

}  // namespace
}  // namespace ruvel
