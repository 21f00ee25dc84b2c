#pragma once
// The inline Markdown of a summary's texts as the text shown, with runs of
// marks over it: emphasis (`*a*`, `_a_`), strong (`**a**`, `__a__`), code spans,
// strike-through (`~~a~~`) and links (`[text](url)`), with backslash escapes
// of ASCII punctuation. Emphasis follows the flanking rules of CommonMark,
// so `snake_case_name` stays as written. White space is kept, block syntax
// (`# `, `- `, `> `, `1. `) is text, a code span's contents are literal, and
// a delimiter without its partner stays as text. Linear in the length of the
// text, whatever it holds: the text is a language model's. Never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

enum InlineMark : std::uint8_t {
    emphasis = 1,
    strong = 2,
    code = 4,
    strikethrough = 8,
    link = 16,
};

// A stretch of the shown text with one set of marks. It starts where the
// run before it ends: hostile text makes a run every byte or two, and two
// words a run are a third less to write than three.
struct InlineRun {
    std::uint32_t length = 0;
    // InlineMark flags.
    std::uint8_t marks : 5 = 0;
    // A link's place in InlineText::links.
    std::uint32_t link : 27 = 0;
};
static_assert(sizeof(InlineRun) == 8);

// Where a link's destination, as written, lies in InlineText::urls.
struct InlineLink {
    std::uint32_t from = 0;
    std::uint32_t length = 0;
};

// The shown text once, with its runs back to back over it from its start:
// hostile text makes a run every byte or two, so a run owns no text of its
// own and is two words.
struct InlineText {
    std::string text{};
    std::string urls{};
    std::vector<InlineLink> links{};
    std::vector<InlineRun> runs{};

    // Calls `visit(text, run)` for each run in order, with the run's text.
    template <typename Visit>
    void forEachRun(Visit&& visit) const {
        std::size_t from = 0;
        for (const InlineRun& run : runs) {
            visit(std::string_view(text).substr(from, run.length), run);
            from += run.length;
        }
    }
    std::string_view urlOf(const InlineRun& run) const {
        if (!(run.marks & link)) return {};
        const InlineLink& at = links[run.link];
        return std::string_view(urls).substr(at.from, at.length);
    }
};

// Neighbouring runs of the same marks and link are one run. Texts longer
// than 512 MiB are shown as they are: a run's link fits its 27 bits.
InlineText parseInline(std::string_view text);

}  // namespace ruvel
