/*
 * Checks how SummaryBlocks::parse splits a summary into headings, paragraphs and list items. One
 * table covers single rules and their combinations, and a second test repeats a mixed text with
 * both kinds of line end. Small builders keep the expected blocks short, and PrintTo makes a
 * mismatch readable in GoogleTest's output. Text that just misses a rule is expected to come back
 * as plain text, so nothing the writer typed gets lost.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Status/SummaryBlocks.h"

namespace ruvel {

// GoogleTest finds this through the namespace of SummaryBlock, so it has to stay in ruvel; inside
// the unnamed namespace it wouldn't be found.
void PrintTo(const SummaryBlock& block, std::ostream* out) {
    if (const auto* heading = std::get_if<SummaryBlock::Heading>(&block.value)) {
        *out << "heading(" << heading->level << ", \"" << heading->text << "\")";
    } else if (const auto* paragraph = std::get_if<SummaryBlock::Paragraph>(&block.value)) {
        *out << "paragraph(\"" << paragraph->text << "\")";
    } else {
        // std::get throws if the block holds another alternative, so a new kind of block needs a
        // branch of its own above.
        const auto& item = std::get<SummaryBlock::Item>(block.value);
        // Null for a bullet, which prints as "bullet"; a numbered item prints its number.
        const auto* number = std::get_if<SummaryBlock::Number>(&item.marker);
        *out << "item(" << (number ? std::to_string(number->value) : "bullet") << ", " << item.level << ", \""
             << item.text << "\")";
    }
}

namespace {

SummaryBlock heading(int level, std::string text) { return SummaryBlock::heading(level, std::move(text)); }
SummaryBlock paragraph(std::string text) { return SummaryBlock::paragraph(std::move(text)); }
SummaryBlock bullet(int level, std::string text) {
    return SummaryBlock::item(SummaryBlock::Bullet{}, level, std::move(text));
}
SummaryBlock numbered(std::int64_t number, int level, std::string text) {
    return SummaryBlock::item(SummaryBlock::Number{number}, level, std::move(text));
}

struct BlockCase {
    const char* text;
    std::vector<SummaryBlock> blocks;
};

// A marker needs a space after it, not a tab, and some text. Outer whitespace goes first, so "##
// " is the paragraph "##", and "-  " after an item joins it as "item -". Four "#" or ten digits
// are too many and make the line plain text.
TEST(SummaryBlocksTest, LinesBecomeHeadingsParagraphsAndItems) {
    // Nesting has two levels: one space of indentation is still level 0, while two spaces, a tab
    // or eight spaces all give level 1. No-break spaces are trimmed but don't count as
    // indentation. Numbers are read as values, so "007." gives 7, and repeated numbers stay as
    // written. Spaces inside a line are kept, and joined lines get one space between them.
    const BlockCase cases[] = {
        {"", {}},
        {"\n  \n\t\n\n", {}},
        // Headings: 1 to 3 "#", a space, text.
        {"# One\n## Two\n### Three", {heading(1, "One"), heading(2, "Two"), heading(3, "Three")}},
        {"#   Spaced  title  ", {heading(1, "Spaced  title")}},
        {"#### Four", {paragraph("#### Four")}},
        {"Before\n#### Four", {paragraph("Before #### Four")}},
        {"#Title", {paragraph("#Title")}},
        {"#\tTitle", {paragraph("#\tTitle")}},
        {"#", {paragraph("#")}},
        {"##   ", {paragraph("##")}},
        {"Paragraph\n# Heading", {paragraph("Paragraph"), heading(1, "Heading")}},
        {"# Heading\nPlain", {heading(1, "Heading"), paragraph("Plain")}},
        {"# Heading\n## Next", {heading(1, "Heading"), heading(2, "Next")}},
        // Paragraphs run until a blank line, a heading or an item.
        {"One\nTwo", {paragraph("One Two")}},
        {"  One  \n\t Two\t", {paragraph("One Two")}},
        {"One\n\nTwo", {paragraph("One"), paragraph("Two")}},
        {"One\n- item", {paragraph("One"), bullet(0, "item")}},
        {"**Bold** start", {paragraph("**Bold** start")}},
        // Bullets and their nesting by indentation: a tab counts 4.
        {"- a\n* b\n+ c", {bullet(0, "a"), bullet(0, "b"), bullet(0, "c")}},
        {" - one space", {bullet(0, "one space")}},
        {"  - two spaces", {bullet(1, "two spaces")}},
        {"\t- one tab", {bullet(1, "one tab")}},
        {"        - eight spaces", {bullet(1, "eight spaces")}},
        {"\u00a0\u00a0- no-break spaces", {bullet(0, "no-break spaces")}},
        {"-   spaced   text  ", {bullet(0, "spaced   text")}},
        {"*a", {paragraph("*a")}},
        {"-\tx", {paragraph("-\tx")}},
        {"-", {paragraph("-")}},
        {" -   ", {paragraph("-")}},
        {"Text\n -   ", {paragraph("Text -")}},
        // Numbers: 1 to 9 digits, "." or ")", a space, text.
        {"1) Step\n1. Step", {numbered(1, 0, "Step"), numbered(1, 0, "Step")}},
        {"007. Step", {numbered(7, 0, "Step")}},
        {"   2. Nested", {numbered(2, 1, "Nested")}},
        {"123456789. Nine digits", {numbered(123456789, 0, "Nine digits")}},
        {"1234567890. Ten digits", {paragraph("1234567890. Ten digits")}},
        {"1.", {paragraph("1.")}},
        {"1.Step", {paragraph("1.Step")}},
        {"1.\tStep", {paragraph("1.\tStep")}},
        {"1: Step", {paragraph("1: Step")}},
        // An item goes on over the plain lines after it, however indented.
        {"- item\n        more\nstill", {bullet(0, "item more still")}},
        {"2. item\n  more", {numbered(2, 0, "item more")}},
        {"- item\n\nafter", {bullet(0, "item"), paragraph("after")}},
        {"- item\n# Heading\nafter", {bullet(0, "item"), heading(1, "Heading"), paragraph("after")}},
        {"- a\n  - b\n- c", {bullet(0, "a"), bullet(1, "b"), bullet(0, "c")}},
        {"- item\n-  ", {bullet(0, "item -")}},
        // Inline marks stay for the view.
        {"Use `code` and [a link](x)", {paragraph("Use `code` and [a link](x)")}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SummaryBlocks::parse(c.text), c.blocks);
    }
}

TEST(SummaryBlocksTest, CarriageReturnLineFeedEndsReadLikeLineFeeds) {
    // Holds a heading, a joined paragraph, a nested item with a continuation line and a number, so
    // a carriage return left behind would show up in the text of one of them. "3)" keeps its 3
    // though it is the first numbered item.
    const std::string lf = "# Plan\n\nFirst line\nsecond line\n- item\n  - nested\n    more\n\n3) Last\n";
    std::string crlf;
    for (char c : lf) {
        // Puts a carriage return before each line feed and changes nothing else, so both texts
        // must give the same blocks.
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    const std::vector<SummaryBlock> expected = {
        heading(1, "Plan"),     paragraph("First line second line"), bullet(0, "item"), bullet(1, "nested more"),
        numbered(3, 0, "Last"),
    };
    EXPECT_EQ(SummaryBlocks::parse(lf), expected);
    EXPECT_EQ(SummaryBlocks::parse(crlf), expected);

    // A carriage return inside a line is text.
    EXPECT_EQ(SummaryBlocks::parse("a\rb\r\nc"), std::vector<SummaryBlock>{paragraph("a\rb c")});
    // Lines that hold only a line end count as blank and give no blocks.
    EXPECT_EQ(SummaryBlocks::parse("\r\n\r\n"), std::vector<SummaryBlock>{});
}

}  // namespace
}  // namespace ruvel
