#pragma once
// A recording's summary (Markdown) as the blocks its page shows: headings,
// paragraphs and list items with one level of nesting. Only this small subset
// is understood, line by line; everything else is paragraph text, and inline
// marks stay in the text for the view. A pure function that never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ruvel {

struct SummaryBlock {
    struct Heading {
        int level = 1;  // 1 to 3
        std::string text;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        std::string text;
        bool operator==(const Paragraph&) const = default;
    };
    // The number as written, leading zeros dropped.
    struct Number {
        std::int64_t value = 0;
        bool operator==(const Number&) const = default;
    };
    struct Bullet {
        bool operator==(const Bullet&) const = default;
    };
    using Marker = std::variant<Number, Bullet>;
    struct Item {
        Marker marker;
        int level = 0;  // 0 at the top, 1 nested
        std::string text;
        bool operator==(const Item&) const = default;
    };

    std::variant<Heading, Paragraph, Item> value;

    static SummaryBlock heading(int level, std::string text) { return {Heading{level, std::move(text)}}; }
    static SummaryBlock paragraph(std::string text) { return {Paragraph{std::move(text)}}; }
    static SummaryBlock item(Marker marker, int level, std::string text) {
        return {Item{marker, level, std::move(text)}};
    }

    bool operator==(const SummaryBlock&) const = default;
};

namespace SummaryBlocks {

// The blocks in the order of the text; an empty text gives none. Lines end
// at line feeds only; a carriage return before one is trimmed with the
// line's other white space.
std::vector<SummaryBlock> parse(std::string_view text);

}  // namespace SummaryBlocks

}  // namespace ruvel
