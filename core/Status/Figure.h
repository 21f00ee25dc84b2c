#pragma once
// Lines that views wrap to their width: a figure ("0 waiting", "about 2.5
// hours left") stays on one line, and a list of items breaks only before the
// dot of a separator, so that a wrapped line starts with the dot and its
// item. Only for texts that views show: log lines, notifications and stored
// files keep plain spaces.

#include <string>
#include <string_view>

namespace ruvel {

// A space, a middle dot and a no-break space (U+00A0).
inline constexpr std::string_view itemSeparator = " \u00B7\u00A0";

// The text with each of its spaces made a no-break space.
inline std::string figure(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == ' ') {
            out += "\u00A0";
        } else {
            out += c;
        }
    }
    return out;
}

// The text with its first space made a no-break space: a longer text that
// starts with a count keeps the count with its word ("2 recordings moved to
// the Trash").
inline std::string leadingFigure(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, space)) + "\u00A0" + std::string(text.substr(space + 1));
}

}  // namespace ruvel
