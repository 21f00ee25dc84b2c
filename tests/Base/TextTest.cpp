#include <gtest/gtest.h>

#include "Base/Text.h"

namespace ruvel {
namespace {

struct TrimCase {
    std::string input;
    std::string expected;
};

class TrimmingWhitespace : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimmingWhitespace, DropsWhiteSpaceScalarsAtBothEnds) {
    EXPECT_EQ(trimmingWhitespace(GetParam().input), GetParam().expected);
    // The view form keeps the same bytes, inside the text it was given.
    const std::string_view input = GetParam().input;
    const std::string_view view = trimmedWhitespace(input);
    EXPECT_EQ(view, GetParam().expected);
    EXPECT_TRUE(view.empty() ||
                (view.data() >= input.data() && view.data() + view.size() <= input.data() + input.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimmingWhitespace,
                         testing::Values(TrimCase{"\u00A0key\u3000", "key"},    // no-break and ideographic space
                                         TrimCase{" key\r\n", "key"},           // trailing CR LF
                                         TrimCase{"\t\u2028a b\u0085", "a b"},  // inner space stays
                                         TrimCase{"\u200Bkey\uFEFF",
                                                  "\u200Bkey\uFEFF"},   // zero-width space and BOM are no white space
                                         TrimCase{" \t\n\u2003 ", ""},  // only white space
                                         TrimCase{"", ""},
                                         // Scalars, not characters: a blank followed by a combining
                                         // mark stays at the end, and a leading blank goes, leaving
                                         // the mark first.
                                         TrimCase{"a \u0301", "a \u0301"}, TrimCase{" \u0301a", "\u0301a"},
                                         // Ill-formed bytes are kept untouched and stop the trim.
                                         TrimCase{" \xff ", "\xff"}, TrimCase{"\xe2\x80 x", "\xe2\x80 x"}));

TEST(Text, WhiteSpaceIsTheBlanksAndTheLineBreaks) {
    for (char32_t c = 0; c < 0x3100; ++c) {
        ASSERT_EQ(isWhiteSpace(c), isBlank(c) || isNewline(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(trimmingScalars("\u0085id\u2028", isBlank), "\u0085id\u2028");
    EXPECT_FALSE(isWhiteSpace(0x1C));
    EXPECT_FALSE(isWhiteSpace(0x200B));
}

TEST(Text, GeneralCategories) {
    EXPECT_TRUE(isControl(0x07));
    EXPECT_TRUE(isControl(0x85));
    EXPECT_FALSE(isControl(0x200B));
    EXPECT_TRUE(isFormat(0x200B));
    EXPECT_TRUE(isFormat(0xFEFF));
    EXPECT_TRUE(isBlank(0x3000));
    EXPECT_FALSE(isBlank(0x0A));
}

TEST(Text, CanonicalCompositionAndEquality) {
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(nfc("plain"), "plain");
    EXPECT_TRUE(canonicallyEqual("Cafe\u0301", "Caf\u00E9"));
    EXPECT_FALSE(canonicallyEqual("Cafe", "Caf\u00E9"));
    // Compatibility forms are not canonical: the ligature stays.
    EXPECT_FALSE(canonicallyEqual("\uFB01", "fi"));
}

TEST(Text, LowerCaseIsTheFullMappingWithoutALocale) {
    EXPECT_EQ(unicodeLowercased("GPT-4o Mini"), "gpt-4o mini");
    EXPECT_EQ(unicodeLowercased("\u00C9COLE"), "\u00E9cole");
    // Full mapping: one scalar may become two; no Turkish tailoring.
    EXPECT_EQ(unicodeLowercased("\u0130stanbul"), "i\u0307stanbul");
    EXPECT_EQ(unicodeLowercased("I"), "i");
    // Final sigma follows its context.
    EXPECT_EQ(unicodeLowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
    EXPECT_EQ(unicodeLowercased("a\xFF"
                                "B"),
              "a\uFFFDb");
    EXPECT_EQ(unicodeLowercased(""), "");
}

TEST(Text, LowersTheFirstCharacterOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Downloading 3 of 5", "downloading 3 of 5"},
        {"ABC", "aBC"},
        {"ÉCOLE", "éCOLE"},
        {"ÉCOLE", "éCOLE"},  // a base letter and its combining accent
        {"İI", "i̇I"},
        {"3 of 5", "3 of 5"},
        {"…Later", "…Later"},
        {"", ""},
    };
    for (const auto& [text, lowered] : cases) EXPECT_EQ(lowercasingFirstCharacter(text), lowered) << text;
}

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(graphemeCount("\r\n"), 1u);
    EXPECT_EQ(graphemeCount("\U0001F469\u200D\U0001F4BB x"), 3u);  // ZWJ sequence, space, x
    EXPECT_EQ(graphemeCount("\U0001F1E8\U0001F1FF"), 1u);          // flag
    auto pieces = graphemes("ae\u0301b");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1], "e\u0301");
}

// ASCII is split without ICU; a non-ASCII character after it takes ICU's way.
TEST(Text, AsciiClustersAgreeWithTheBreakIterator) {
    std::string all;
    for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
    for (const std::string& ascii :
         {all, std::string("\r\n\r\r\n\n\r"), std::string("a\tb \x7f\x1b[0m"), std::string("\r")}) {
        auto fast = graphemes(ascii);
        const std::string slow = ascii + "\u00e9";
        auto viaICU = graphemes(slow);
        ASSERT_EQ(viaICU.size(), fast.size() + 1);
        for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], viaICU[i]) << i;
    }
}

TEST(Text, UTF8Validity) {
    EXPECT_TRUE(isValidUTF8("ok \u00E9 \U0001F600"));
    EXPECT_FALSE(isValidUTF8("\xc3"));
    EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));  // a surrogate
    EXPECT_FALSE(isValidUTF8("\xc0\xaf"));      // overlong
    EXPECT_EQ(scalars("a\xffz"), U"a\uFFFDz");
    std::string out;
    appendScalar(out, U'\U0001F600');
    EXPECT_EQ(out, "\U0001F600");
}

TEST(Text, CollapsesWhiteSpaceCharacters) {
    EXPECT_EQ(collapsingWhitespace("  a \t\n b\u00A0\u00A0c  "), "a b c");
    EXPECT_EQ(collapsingWhitespace(" \n "), "");
    // A character that starts with white space is white space, mark included.
    EXPECT_EQ(collapsingWhitespace("a \u0301b"), "a b");
}

TEST(Text, SplitsAtWhiteSpaceCharacters) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(splittingAtWhitespace("  Hello,\r\n big\u3000world.  "), (Pieces{"Hello,", "big", "world."}));
    EXPECT_EQ(splittingAtWhitespace(" \t\n "), Pieces{});
    EXPECT_EQ(splittingAtWhitespace(""), Pieces{});
    // A mark stays with the letter before it; after a space it starts no piece.
    EXPECT_EQ(splittingAtWhitespace("cafe\u0301 \u0301x"), (Pieces{"cafe\u0301", "x"}));
}

TEST(Text, WhiteSpaceCharacterIsDecidedByItsFirstScalar) {
    EXPECT_TRUE(isWhiteSpaceCharacter(" "));
    EXPECT_TRUE(isWhiteSpaceCharacter("\r\n"));
    EXPECT_TRUE(isWhiteSpaceCharacter(" \u0301"));
    EXPECT_TRUE(isWhiteSpaceCharacter("\u3000"));
    EXPECT_FALSE(isWhiteSpaceCharacter("a"));
    EXPECT_FALSE(isWhiteSpaceCharacter("\u200B"));
    EXPECT_FALSE(isWhiteSpaceCharacter("\xff"));
    EXPECT_FALSE(isWhiteSpaceCharacter(""));
}

}  // namespace
}  // namespace ruvel
