#include "Status/SummaryBlocks.h"

#include <optional>

#include "Base/Text.h"

namespace ruvel::SummaryBlocks {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A space counts 1, a tab 4, up to the first other character.
int indentation(std::string_view line) {
    int width = 0;
    for (char c : line) {
        if (c == ' ') {
            width += 1;
        } else if (c == '\t') {
            width += 4;
        } else {
            break;
        }
    }
    return width;
}

// 1 to 3 "#", a space and non-empty text.
std::optional<SummaryBlock> heading(std::string_view line) {
    std::size_t marks = 0;
    while (marks < line.size() && line[marks] == '#') ++marks;
    if (marks < 1 || marks > 3 || marks >= line.size() || line[marks] != ' ') return std::nullopt;
    std::string text = trimmingWhitespace(line.substr(marks));
    if (text.empty()) return std::nullopt;
    return SummaryBlock::heading(static_cast<int>(marks), std::move(text));
}

// "-", "*" or "+" and a space; or 1 to 9 digits, "." or ")" and a space;
// then non-empty text. The caller sets the level.
std::optional<SummaryBlock> item(std::string_view line) {
    if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
        std::string text = trimmingWhitespace(line.substr(2));
        if (text.empty()) return std::nullopt;
        return SummaryBlock::item(SummaryBlock::Bullet{}, 0, std::move(text));
    }
    std::size_t digits = 0;
    while (digits < line.size() && isDigit(line[digits])) ++digits;
    if (digits < 1 || digits > 9 || digits + 1 >= line.size()) return std::nullopt;
    if ((line[digits] != '.' && line[digits] != ')') || line[digits + 1] != ' ') return std::nullopt;
    std::string text = trimmingWhitespace(line.substr(digits + 2));
    if (text.empty()) return std::nullopt;
    // Nine digits at most: the value fits without overflow.
    std::int64_t number = 0;
    for (std::size_t i = 0; i < digits; ++i) number = number * 10 + (line[i] - '0');
    return SummaryBlock::item(SummaryBlock::Number{number}, 0, std::move(text));
}

// A plain line joined to the paragraph or item before it.
void continued(SummaryBlock& block, std::string_view line) {
    std::string& text = std::holds_alternative<SummaryBlock::Item>(block.value)
                            ? std::get<SummaryBlock::Item>(block.value).text
                            : std::get<SummaryBlock::Paragraph>(block.value).text;
    text.push_back(' ');
    text += line;
}

}  // namespace

std::vector<SummaryBlock> parse(std::string_view text) {
    std::vector<SummaryBlock> blocks;
    // Whether the next plain line goes on with the last block.
    bool continues = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        const std::string_view trimmed = trimmedWhitespace(line);
        if (trimmed.empty()) {
            continues = false;
            continue;
        }
        if (auto block = heading(trimmed)) {
            blocks.push_back(std::move(*block));
            continues = false;
        } else if (auto listItem = item(trimmed)) {
            std::get<SummaryBlock::Item>(listItem->value).level = indentation(line) >= 2 ? 1 : 0;
            blocks.push_back(std::move(*listItem));
            continues = true;
        } else if (continues && !blocks.empty()) {
            continued(blocks.back(), trimmed);
        } else {
            blocks.push_back(SummaryBlock::paragraph(std::string(trimmed)));
            continues = true;
        }
    }
    return blocks;
}

}  // namespace ruvel::SummaryBlocks
