#pragma once
// The inline Markdown of a summary's texts as runs of plain text with their
// marks: emphasis (`*a*`, `_a_`), strong (`**a**`, `__a__`), code spans,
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

struct InlineRun {
    std::string text{};
    // InlineMark flags.
    std::uint8_t marks = 0;
    // The destination of a link, as written.
    std::string url{};

    bool operator==(const InlineRun&) const = default;
};

// Neighbouring runs of the same marks and link are one run.
std::vector<InlineRun> parseInline(std::string_view text);

}  // namespace ruvel
