#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <random>

#include "Archive/TitleText.h"
#include "Archive/TitleTextReference.h"
#include "Base/Text.h"

namespace ruvel {
namespace {

struct TitleCase {
    std::string input;
    std::string expected;
};

class TitleClean : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleClean, Cleans) { EXPECT_EQ(TitleText::clean(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleClean,
    testing::Values(TitleCase{"## **Weekly sync**", "Weekly sync"},
                    TitleCase{"> 'Budget review.'", "Budget review"},  // quote mark, then quotes, then the stop
                    TitleCase{"- Title", "Title"}, TitleCase{"+ Title", "Title"},
                    TitleCase{"- + Title", "Title"},  // both list marks in one cycle
                    TitleCase{"_Memo_", "Memo"}, TitleCase{"__init__ notes", "init notes"}, TitleCase{"a*b", "ab"},
                    TitleCase{"`code` title", "code title"},
                    TitleCase{"\u201CPlan\u00BB", "Plan"},  // the marks need not match
                    TitleCase{"'", "'"},                    // one character: nothing stripped
                    TitleCase{"#", ""}, TitleCase{"''", ""}, TitleCase{"Wait...", "Wait..."},
                    TitleCase{"Wait..", "Wait.."}, TitleCase{"Wait.", "Wait"}, TitleCase{"Notes .", "Notes"},
                    TitleCase{"  Line\none \t two  ", "Line one two"},
                    TitleCase{"\u300C# \u2039Nested\u203A\u300D", "Nested"},
                    TitleCase{"\"Caf\u0065\u0301\"", "Caf\u00E9"},  // composed first
                    // A quote with a combining mark is another character, not a quote.
                    TitleCase{"\"x\"\u0301", "\"x\"\u0301"}));

TEST(TitleText, EveryOneOfTheFifteenQuotesIsStripped) {
    const std::vector<std::string> quotes{"\u0022", "\u0027", "\u201C", "\u201D", "\u201E",
                                          "\u201F", "\u00AB", "\u00BB", "\u201A", "\u2018",
                                          "\u2019", "\u2039", "\u203A", "\u300C", "\u300D"};
    for (const auto& open : quotes) {
        EXPECT_EQ(TitleText::clean(open + "Title" + quotes[0]), "Title") << open;
        EXPECT_EQ(TitleText::clean(quotes[1] + "Title" + open), "Title") << open;
    }
    EXPECT_EQ(TitleText::clean("\u300EBook\u300F"), "\u300EBook\u300F");  // white corner brackets are not in the set
}

TEST(TitleText, IsValidCountsCharacters) {
    EXPECT_FALSE(TitleText::isValid(""));
    EXPECT_TRUE(TitleText::isValid("a"));
    EXPECT_TRUE(TitleText::isValid(std::string(120, 'a')));
    EXPECT_FALSE(TitleText::isValid(std::string(121, 'a')));
    std::string decomposed;
    for (int i = 0; i < 120; ++i) decomposed += "e\u0301";
    EXPECT_TRUE(TitleText::isValid(decomposed));
}

TEST(TitleText, CleanNeverShortens) { EXPECT_EQ(TitleText::clean(std::string(300, 'x')).size(), 300u); }

class FolderSafe : public testing::TestWithParam<TitleCase> {};

TEST_P(FolderSafe, Makes) { EXPECT_EQ(TitleText::folderSafe(GetParam().input), GetParam().expected); }

// A text of `before` letters, then a space, then letters up to `total`.
std::string wordsWithSpaceAt(std::size_t spaceIndex, std::size_t total) {
    std::string text(total, 'a');
    text[spaceIndex] = ' ';
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderSafe,
    testing::Values(TitleCase{"Q3: plan/budget", "Q3 plan budget"}, TitleCase{". . .Notes. ", "Notes"},
                    TitleCase{"Line\tone\ntwo\r\nthree", "Line one two three"},
                    TitleCase{"bell\u0007here\u0085x", "bell here x"}, TitleCase{"../..", ""},
                    TitleCase{"Cafe\u0301", "Caf\u00E9"},
                    // The last space within the first 81 characters is the 70th.
                    TitleCase{wordsWithSpaceAt(69, 100), std::string(69, 'a')},
                    TitleCase{std::string(100, 'a'), std::string(80, 'a')},
                    // The 81st character is a space.
                    TitleCase{wordsWithSpaceAt(80, 100), std::string(80, 'a')},
                    // A cut that leaves a trailing dot loses it.
                    TitleCase{std::string(78, 'a') + ". " + std::string(30, 'b'), std::string(78, 'a')}));

TEST(TitleText, FolderSafeCutsAtEightyCharactersNotBytes) {
    std::string decomposed;
    for (int i = 0; i < 100; ++i) decomposed += "e\u0301";
    std::string result = TitleText::folderSafe(decomposed);
    EXPECT_EQ(graphemeCount(result), 80u);
    EXPECT_EQ(result, [] {
        std::string composed;
        for (int i = 0; i < 80; ++i) composed += "\u00E9";
        return composed;
    }());
}

TEST(TitleText, FolderSafeStaysWithinTheNameLimitInBytes) {
    // 80 characters of four bytes each, and a family emoji of many scalars.
    std::string wide;
    for (int i = 0; i < 90; ++i) wide += "\U0001F600";
    std::string result = TitleText::folderSafe(wide);
    EXPECT_LE(result.size(), TitleText::maxFolderBytes);
    EXPECT_EQ(result.size() % 4, 0u);  // cut between characters
    EXPECT_TRUE(isValidUTF8(result));

    std::string family;
    for (int i = 0; i < 20; ++i) family += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 ";
    result = TitleText::folderSafe(family);
    EXPECT_LE(result.size(), TitleText::maxFolderBytes);
    EXPECT_NE(result.back(), ' ');
    for (std::string_view character : graphemes(result)) {
        EXPECT_TRUE(character == " " || character == "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    }
    EXPECT_LE(15 + 20 + 1 + TitleText::maxFolderBytes, 255u);
}

// Pieces that the rules and the character breaks act on: marks, quotes, white
// space of several kinds, combining marks and joiners that glue onto their
// neighbours, a prepended mark, regional indicators and ill-formed bytes.
const std::vector<std::string> pieces{
    "#",     ">",        "-",      "*",      "+",      "_",      "__",         "`",          ".",
    "..",    " ",        "  ",     "\t",     "\n",     "\r\n",   "\u00A0",     "\u3000",     "\"",
    "'",     "\u201C",   "\u201D", "\u00AB", "\u00BB", "\u300C", "\u2039",     "a",          "b",
    "Title", "e",        "\u0301", "\u200D", "\u093F", "\u0600", "\U0001F1E9", "\U0001F1EA", "\U0001F468",
    "\xFF",  "\xE2\x80", "\u00E9", "\u1100", "\u1161",
};

TEST(TitleText, CleanGivesWhatTheRuleByRuleCleaningGives) {
    std::mt19937 random(37);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 14);
    for (int round = 0; round < 15000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) text += pieces[piece(random)];
        ASSERT_EQ(TitleText::clean(text), TitleTextReference::clean(text)) << testing::PrintToString(text);
    }
}

// Long runs of what each cycle of the rules removes a little of.
std::string hostileTitle(std::string_view pattern, std::size_t bytes) {
    const bool quotes = pattern == "\"" || pattern == "\u201C";
    const std::size_t runs = bytes / pattern.size() / (quotes ? 2 : 1);
    std::string run;
    run.reserve(runs * pattern.size());
    for (std::size_t i = 0; i < runs; ++i) run += pattern;
    return run + "Title" + (quotes ? run : "");
}

TEST(TitleText, CleanTakesLinearTimeOnHostileText) {
    // 128 KiB of each took a minute or more while every cycle of the rules
    // went over the whole text; now a few milliseconds (bench/TitleTextBench).
    // Counted in this thread's processor time, so a busy machine does not
    // count; the bound allows for sanitizers.
    const auto cpuMilliseconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    };
    for (std::string_view pattern : {"\"", "\u201C", "- ", "# ", "> - # + "}) {
        const std::string text = hostileTitle(pattern, 128 * 1024);
        const std::int64_t start = cpuMilliseconds();
        EXPECT_EQ(TitleText::clean(text), "Title") << pattern;
        EXPECT_LT(cpuMilliseconds() - start, 5000) << pattern;
    }
}

}  // namespace
}  // namespace ruvel
