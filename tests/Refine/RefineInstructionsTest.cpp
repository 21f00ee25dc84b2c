/*
 * Checks the two instruction templates and the functions that fill them with a language name. The
 * templates are pinned by length, line count and whitespace, so an accidental edit fails a test.
 * Language codes then go through languageName, and the filled texts are compared with ones rebuilt
 * by hand from the templates.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Base/Text.h"
#include "Refine/RefineInstructions.h"

namespace ruvel {
namespace {

using namespace RefineInstructions;

// Counts matches that do not overlap, since each search resumes after the whole needle: "aa" is
// found once in "aaa". The needle must not be empty, or the search would never move on.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

std::size_t lineCount(std::string_view text) { return occurrences(text, "\n") + 1; }

TEST(RefineInstructions, TemplatesHaveTheirLengthsAndOnePlaceholderTwice) {
    EXPECT_EQ(graphemeCount(cleanupTemplate), 1803u);
    // Bytes exceed graphemes by 5 because letters such as ě take two bytes in UTF-8 and the
    // ellipsis takes three. The summary template has equal counts, so each of its graphemes is a
    // single byte.
    EXPECT_EQ(cleanupTemplate.size(), 1808u);
    EXPECT_EQ(lineCount(cleanupTemplate), 21u);
    EXPECT_EQ(graphemeCount(summaryTemplate), 1302u);
    EXPECT_EQ(summaryTemplate.size(), 1302u);
    EXPECT_EQ(lineCount(summaryTemplate), 8u);

    for (std::string_view text : {cleanupTemplate, summaryTemplate}) {
        EXPECT_EQ(occurrences(text, placeholder), 2u);
        EXPECT_EQ(occurrences(text, "{"), 2u);  // no other placeholder
        EXPECT_FALSE(text.ends_with("\n"));
        EXPECT_TRUE(isValidUTF8(text));
        // The last line has no newline, so find gives npos and min turns it into the text's size;
        // start then becomes size + 1 and ends the loop.
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string_view line = text.substr(start, end - start);
            EXPECT_EQ(trimmedWhitespace(line), line) << line;
            start = end + 1;
        }
    }
    EXPECT_NE(cleanupTemplate.find("\"@@<number>\""), std::string_view::npos);
    for (std::string_view czech : {"\u011B", "\u017E", "\u2026"})
        EXPECT_NE(cleanupTemplate.find(czech), std::string_view::npos);
}

struct NameCase {
    std::optional<std::string> code;
    std::string expected;
};

class LanguageName : public testing::TestWithParam<NameCase> {};

TEST_P(LanguageName, EnglishNameFallbackOrTheCodeItself) {
    const auto& code = GetParam().code;
    EXPECT_EQ(languageName(code ? std::optional<std::string_view>(*code) : std::nullopt), GetParam().expected);
}

// Codes are trimmed before the lookup, no-break space included, so a blank code ends at the same
// fallback as none. "CS" is matched whatever its case. The string with a NUL inside needs its
// length given: built from the literal alone it would end at "cs" and come out as Czech.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageName,
    testing::Values(NameCase{"cs", "Czech"}, NameCase{" cs\n", "Czech"}, NameCase{"\u00A0cs\t", "Czech"},
                    NameCase{"en", "English"}, NameCase{"CS", "Czech"}, NameCase{"de", "German"},
                    NameCase{"ces", "Czech"},  // three-letter codes too
                    NameCase{"pt_BR", "Portuguese"}, NameCase{"zh-Hant", "Chinese"},
                    NameCase{std::nullopt, "the language of the transcript"},
                    NameCase{"", "the language of the transcript"}, NameCase{" \n\t", "the language of the transcript"},
                    NameCase{"XX", "XX"},  // unknown: kept as written, not lowercased
                    NameCase{" Klingonese ", "Klingonese"}, NameCase{"english", "english"},
                    // Not a locale identifier: used as written, never half-read by ICU.
                    NameCase{std::string("cs\0x", 4), std::string("cs\0x", 4)},
                    NameCase{"cs@calendar=x", "cs@calendar=x"}, NameCase{"\u010De\u0161tina", "\u010De\u0161tina"},
                    NameCase{std::string(200, 'a'), std::string(200, 'a')}));

TEST(RefineInstructions, FillsBothPlaceholdersAndNothingElse) {
    struct Filled {
        std::optional<std::string_view> code;
        std::string name;
    };
    for (const Filled& c : {Filled{std::nullopt, "the language of the transcript"}, Filled{" cs\n", "Czech"},
                            Filled{"XX", "XX"}, Filled{"en", "English"}}) {
        for (auto [build, text] : {std::pair{&cleanup, cleanupTemplate}, std::pair{&summary, summaryTemplate}}) {
            const std::string filled = build(c.code);
            EXPECT_EQ(occurrences(filled, placeholder), 0u);
            // Each placeholder is 10 graphemes long and occurs twice, hence 20. With "Czech" the
            // cleanup text has 1803 - 20 + 10 = 1793.
            EXPECT_EQ(graphemeCount(filled), graphemeCount(text) - 20 + 2 * graphemeCount(c.name)) << c.name;
            // The template's text around its two placeholders is kept as it is.
            const std::size_t first = text.find(placeholder);
            const std::size_t second = text.find(placeholder, first + 1);
            const std::size_t after = placeholder.size();
            const std::string expected = std::string(text.substr(0, first)) + c.name +
                                         std::string(text.substr(first + after, second - first - after)) + c.name +
                                         std::string(text.substr(second + after));
            EXPECT_EQ(filled, expected) << c.name;
        }
    }
    EXPECT_NE(cleanup("XX").find("a conversation in XX, so that"), std::string::npos);
    EXPECT_NE(summary("cs").find("Write everything in Czech."), std::string::npos);
    // The filler examples stay Czech whatever the transcript's language.
    EXPECT_NE(cleanup("en").find("(in Czech for example \"no\", \"jako\""), std::string::npos);
}

TEST(RefineInstructions, NameIsInsertedLiterally) {
    // A code that looks like the placeholder is not filled again.
    EXPECT_EQ(occurrences(cleanup("{language}"), "{language}"), 2u);
}

}  // namespace
}  // namespace ruvel
