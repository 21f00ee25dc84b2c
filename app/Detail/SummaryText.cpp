/*
 * Flattens the summary's blocks into one list of styled runs. attributed() walks the blocks in
 * order, writes the gap that the pair of neighbours calls for, then the block's own runs, whose
 * inline Markdown inlineText() has parsed. Line breaks are runs too, and a break with a size of
 * its own stands for an empty line of that height, which the drawing side relies on.
 */
#include "Detail/SummaryText.h"

namespace ruvel::SummaryText {

namespace {

// Levels other than 1 and 2 have the body's size and stand out by weight alone.
double headingSize(int level) { return level == 1 ? 16 : level == 2 ? 14 : bodySize; }

void append(std::vector<SummaryRun>& to, std::vector<SummaryRun> runs) {
    to.insert(to.end(), std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end()));
}

// The line break before a block, and the empty line of `size` after it.
void separate(std::vector<SummaryRun>& to, std::optional<double> size) {
    // The first break ends the line of the block before; the second, if there is one, ends an
    // empty line.
    to.push_back({"\n"});
    if (size) to.push_back({"\n", size});
}

std::string prefix(const SummaryBlock::Item& item) {
    std::string marker = std::holds_alternative<SummaryBlock::Bullet>(item.marker)
                             ? "\u2022"
                             : std::to_string(std::get<SummaryBlock::Number>(item.marker).value) + ".";
    // A top-level bullet becomes two spaces, the bullet and a space; a nested item numbered 3
    // becomes six spaces, then "3. ".
    return std::string(item.level == 0 ? 2 : 6, ' ') + marker + " ";
}

}  // namespace

std::vector<SummaryRun> inlineText(std::string_view text) {
    const InlineText parsed = parseInline(text);
    std::vector<SummaryRun> runs;
    runs.reserve(parsed.runs.size());
    parsed.forEachRun([&](std::string_view shown, const InlineRun& run) {
        SummaryRun styled;
        styled.text = shown;
        styled.marks = run.marks;
        styled.url = parsed.urlOf(run);
        runs.push_back(std::move(styled));
    });
    return runs;
}

std::vector<SummaryRun> body(std::vector<SummaryRun> runs) {
    for (SummaryRun& run : runs) {
        // A marked run stays without a size and so falls back to the document's default font.
        if (!run.size && run.marks == 0) run.size = bodySize;
    }
    return runs;
}

std::vector<SummaryRun> attributed(const std::vector<SummaryBlock>& blocks) {
    std::vector<SummaryRun> text;
    const SummaryBlock* previous = nullptr;
    for (const SummaryBlock& block : blocks) {
        const bool item = std::holds_alternative<SummaryBlock::Item>(block.value);
        // The first block gets no gap above it. A heading, a paragraph and two items in a row are
        // parted by 5, 5 and a bare line break.
        if (previous) {
            if (std::holds_alternative<SummaryBlock::Heading>(block.value)) {
                separate(text, 12);
            } else if (item && std::holds_alternative<SummaryBlock::Item>(previous->value)) {
                separate(text, std::nullopt);
            } else {
                separate(text, 5);
            }
        }
        if (const auto* heading = std::get_if<SummaryBlock::Heading>(&block.value)) {
            std::vector<SummaryRun> runs = inlineText(heading->text);
            // Every run gets the heading's size, marked ones included, so a link or code in a
            // heading is as large as the words around it.
            for (SummaryRun& run : runs) {
                run.size = headingSize(heading->level);
                run.semibold = true;
            }
            append(text, std::move(runs));
        } else if (const auto* paragraph = std::get_if<SummaryBlock::Paragraph>(&block.value)) {
            append(text, body(inlineText(paragraph->text)));
        } else {
            const auto& entry = std::get<SummaryBlock::Item>(block.value);
            text.push_back({prefix(entry), bodySize, false, true, Tint::secondaryText});
            append(text, body(inlineText(entry.text)));
        }
        previous = &block;
    }
    return text;
}

}  // namespace ruvel::SummaryText
