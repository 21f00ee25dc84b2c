/*
 * Checks how SummaryText::attributed flattens summary blocks into a list of styled runs. The small
 * helpers build the expected runs, and each case compares the whole list, so text, order and
 * styling must all agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Detail/SummaryText.h"

namespace ruvel {
namespace {

using Block = SummaryBlock;

SummaryRun sized(const char* text, double size) { return {text, size}; }
SummaryRun semibold(const char* text, double size) { return {text, size, true}; }
SummaryRun prefix(const char* text) { return {text, 13.5, false, true, Tint::secondaryText}; }
// Ends a block's line and carries no size. The gap between blocks is a further newline run with a
// size of its own, such as 5.
const SummaryRun lineBreak{"\n"};

TEST(SummaryText, TheBlocksRunByRun) {
    const std::vector<Block> blocks = {
        Block::heading(1, "Budget"),
        Block::paragraph("The plan is *firm* now."),
        Block::item(Block::Bullet{}, 0, "First"),
        Block::item(Block::Bullet{}, 0, "Second"),
        Block::item(Block::Number{2}, 1, "Third"),
    };
    // The gap of 5 comes after the heading and after the paragraph, but not between items. Level 1
    // adds four spaces to the two of level 0.
    const std::vector<SummaryRun> expected = {
        semibold("Budget", 16),
        lineBreak,
        sized("\n", 5),
        sized("The plan is ", 13.5),
        {"firm", std::nullopt, false, false, std::nullopt, emphasis},
        sized(" now.", 13.5),
        lineBreak,
        sized("\n", 5),
        prefix("  \u2022 "),
        sized("First", 13.5),
        lineBreak,
        prefix("  \u2022 "),
        sized("Second", 13.5),
        lineBreak,
        prefix("      2. "),
        sized("Third", 13.5),
    };
    EXPECT_EQ(SummaryText::attributed(blocks), expected);
}

TEST(SummaryText, HeadingsTakeTheirSizeAndTheirSeparator) {
    struct Case {
        std::vector<Block> blocks;
        std::vector<SummaryRun> runs;
    };
    // A heading that comes first has no gap before it; after an item it gets one of 12. Strong
    // text keeps the heading's size and weight.
    const std::vector<Case> cases = {
        {{Block::heading(2, "Two")}, {semibold("Two", 14)}},
        {{Block::heading(3, "Three")}, {semibold("Three", 13.5)}},
        {{Block::item(Block::Number{1}, 0, "One"), Block::heading(2, "Next")},
         {prefix("  1. "), sized("One", 13.5), lineBreak, sized("\n", 12), semibold("Next", 14)}},
        {{Block::heading(1, "A **b**")}, {semibold("A ", 16), {"b", 16, true, false, std::nullopt, strong}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryText::attributed(c.blocks), c.runs);
    }
}

}  // namespace
}  // namespace ruvel
