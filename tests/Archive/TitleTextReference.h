/*
 * Cleans a title by composing it, removing inline marks, collapsing white space and then peeling
 * leading marks and enclosing quotes until a pass changes nothing; a lone final stop goes last.
 * Characters are graphemes, held as views into the text, so they must be split again after each
 * change.
 */
#pragma once
// The title cleaning rule by rule on the whole text
// every cycle: quadratic in the worst case, kept only so that tests can hold
// `TitleText::clean` to the same results on any text.

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Text.h"

namespace ruvel::TitleTextReference {

// Compares a whole grapheme, so a quote with a combining accent is not a quote.
inline bool isQuote(std::string_view character) {
    static constexpr std::array<std::string_view, 15> quotes{
        "\u0022", "\u0027", "\u201C", "\u201D", "\u201E", "\u201F", "\u00AB", "\u00BB",
        "\u201A", "\u2018", "\u2019", "\u2039", "\u203A", "\u300C", "\u300D",
    };
    return std::find(quotes.begin(), quotes.end(), character) != quotes.end();
}

// Matches are taken from left to right without overlap, so removing "__" from "___" leaves "_".
// The needle must not be empty, or the loop would never advance.
inline void removeAll(std::string& text, std::string_view needle) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, needle.size(), needle) == 0) {
            at += needle.size();
        } else {
            out.push_back(text[at++]);
        }
    }
    text = std::move(out);
}

inline std::string dropCharacters(std::string_view text, const std::vector<std::string_view>& characters,
                                  std::size_t count) {
    if (count >= characters.size()) return {};
    // The views must point into this very text, since the pointer difference is the byte offset of
    // the first character kept.
    return std::string(text.substr(static_cast<std::size_t>(characters[count].data() - text.data())));
}

inline void dropPrefix(std::string& text, std::initializer_list<std::string_view> prefix) {
    auto characters = graphemes(text);
    if (characters.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), characters.begin())) return;
    text = dropCharacters(text, characters, prefix.size());
}

inline std::string clean(std::string_view title) {
    std::string text = nfc(title);
    removeAll(text, "*");
    // This must follow the removal of "*": "_*_" first becomes "__" and then vanishes.
    removeAll(text, "__");
    removeAll(text, "`");
    text = collapsingWhitespace(text);
    // For "- # Title" in quotes, the first pass removes the quotes, the second the "- ", the third
    // the "#" and the space, and the fourth changes nothing and ends the loop.
    while (!text.empty()) {
        const std::string start = text;
        auto characters = graphemes(text);
        std::size_t marks = 0;
        while (marks < characters.size() && (characters[marks] == "#" || characters[marks] == ">")) ++marks;
        text = dropCharacters(text, characters, marks);
        dropPrefix(text, {"-", " "});
        dropPrefix(text, {"*", " "});
        dropPrefix(text, {"+", " "});
        characters = graphemes(text);
        // With a single character, first and last would be the same one and its size would be
        // subtracted twice.
        if (characters.size() >= 2) {
            std::string_view first = characters.front();
            std::string_view last = characters.back();
            if ((isQuote(first) && isQuote(last)) || (first == "_" && last == "_")) {
                text = text.substr(first.size(), text.size() - first.size() - last.size());
            }
        }
        text = trimmingWhitespace(text);
        if (text == start) break;
    }
    auto characters = graphemes(text);
    const std::size_t n = characters.size();
    // Only a lone stop goes: "Wait." becomes "Wait", but "Wait.." stays. The trim then turns
    // "Notes ." into "Notes".
    if (n >= 1 && characters[n - 1] == "." && !(n >= 2 && characters[n - 2] == ".")) {
        text = trimmingWhitespace(std::string_view(text).substr(0, text.size() - 1));
    }
    return text;
}

}  // namespace ruvel::TitleTextReference
