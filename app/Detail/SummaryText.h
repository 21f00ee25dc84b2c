#pragma once
// The summary's blocks as one styled text, a list of runs that the summary
// view draws: headings in semibold 16, 14 or 13.5; paragraphs and items in
// 13.5 with their inline Markdown marked; an item's indent, marker and space
// in the secondary colour with digits of equal width; and between blocks an
// empty line of 12 before a heading and of 5 before a paragraph or a list,
// none between the items of one list. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Detail/InlineMarkdown.h"
#include "Detail/Tint.h"
#include "Status/SummaryBlocks.h"

namespace ruvel {

struct SummaryRun {
    std::string text{};
    // The run's own font size; none: the text view's 13.5, styled by the marks.
    std::optional<double> size{};
    bool semibold = false;
    bool equalDigits = false;
    // None: the text colour.
    std::optional<Tint> tint{};
    // InlineMark flags, and a link's destination.
    std::uint8_t marks = 0;
    std::string url{};

    bool operator==(const SummaryRun&) const = default;
};

namespace SummaryText {

inline constexpr double bodySize = 13.5;

std::vector<SummaryRun> attributed(const std::vector<SummaryBlock>& blocks);
// The runs of a text's inline Markdown, without fonts.
std::vector<SummaryRun> inlineText(std::string_view text);
// The body size for each run without a font and without a mark.
std::vector<SummaryRun> body(std::vector<SummaryRun> runs);

}  // namespace SummaryText

}  // namespace ruvel
