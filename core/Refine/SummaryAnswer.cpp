#include "Refine/SummaryAnswer.h"

#include "Archive/TitleText.h"
#include "Base/Text.h"

namespace ruvel {

namespace {

// The first line feed that is a character of its own: one right after a
// carriage return belongs to that character and splits nothing.
std::size_t firstLineFeed(std::string_view text) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<SummaryAnswer> SummaryAnswer::parsing(std::string_view answer) {
    const std::string_view text = trimmedWhitespace(answer);
    const std::size_t split = firstLineFeed(text);
    if (split == std::string_view::npos) return std::nullopt;
    std::string title = TitleText::clean(text.substr(0, split));
    if (!TitleText::isValid(title)) return std::nullopt;
    std::string summary(trimmedWhitespace(text.substr(split + 1)));
    if (summary.empty()) return std::nullopt;
    return SummaryAnswer{std::move(title), std::move(summary)};
}

}  // namespace ruvel
