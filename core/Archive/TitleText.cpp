#include "Archive/TitleText.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "Base/Text.h"

namespace ruvel::TitleText {

namespace {

constexpr std::array<std::string_view, 15> quotes{
    "\u0022", "\u0027", "\u201C", "\u201D", "\u201E", "\u201F", "\u00AB", "\u00BB",
    "\u201A", "\u2018", "\u2019", "\u2039", "\u203A", "\u300C", "\u300D",
};

bool isQuote(std::string_view character) { return std::find(quotes.begin(), quotes.end(), character) != quotes.end(); }

void removeAll(std::string& text, std::string_view needle) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, needle.size(), needle) == 0) {
            at += needle.size();
        } else {
            out.push_back(text[at++]);
        }
    }
    text = std::move(out);
}

// The text from its `count`-th character on.
std::string dropCharacters(std::string_view text, const std::vector<std::string_view>& characters, std::size_t count) {
    if (count >= characters.size()) return {};
    return std::string(text.substr(static_cast<std::size_t>(characters[count].data() - text.data())));
}

// The first `count` characters.
std::string firstCharacters(std::string_view text, const std::vector<std::string_view>& characters, std::size_t count) {
    if (count >= characters.size()) return std::string(text);
    return std::string(text.substr(0, static_cast<std::size_t>(characters[count].data() - text.data())));
}

// Removes `prefix` (given as characters) once when the text starts with it.
void dropPrefix(std::string& text, std::initializer_list<std::string_view> prefix) {
    auto characters = graphemes(text);
    if (characters.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), characters.begin())) return;
    text = dropCharacters(text, characters, prefix.size());
}

std::string trimDotsAndSpaces(std::string_view text) {
    auto characters = graphemes(text);
    auto isDotOrSpace = [](std::string_view c) { return c == "." || c == " "; };
    auto first = std::find_if_not(characters.begin(), characters.end(), isDotOrSpace);
    auto last = std::find_if_not(characters.rbegin(), std::make_reverse_iterator(first), isDotOrSpace).base();
    if (first == last) return {};
    const char* begin = first->data();
    const char* end = (last - 1)->data() + (last - 1)->size();
    return std::string(begin, end);
}

// Cuts to at most `maxFolderBytes`, at a character boundary.
std::string cutToFolderBytes(const std::string& text) {
    if (text.size() <= maxFolderBytes) return text;
    std::size_t end = 0;
    for (std::string_view character : graphemes(text)) {
        std::size_t next = static_cast<std::size_t>(character.data() - text.data()) + character.size();
        if (next > maxFolderBytes) break;
        end = next;
    }
    return nfc(trimDotsAndSpaces(std::string_view(text).substr(0, end)));
}

}  // namespace

std::string clean(std::string_view title) {
    std::string text = nfc(title);
    removeAll(text, "*");
    removeAll(text, "__");
    removeAll(text, "`");
    text = collapsingWhitespace(text);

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
    if (n >= 1 && characters[n - 1] == "." && !(n >= 2 && characters[n - 2] == ".")) {
        text = trimmingWhitespace(std::string_view(text).substr(0, text.size() - 1));
    }
    return text;
}

bool isValid(std::string_view title) {
    const std::size_t count = graphemeCount(title);
    return count >= 1 && count <= maxCharacters;
}

std::string folderSafe(std::string_view title) {
    std::string replaced;
    for (char32_t scalar : scalars(nfc(title))) {
        appendScalar(replaced, scalar == U'/' || scalar == U':' || isControl(scalar) ? U' ' : scalar);
    }
    std::string text = trimDotsAndSpaces(collapsingWhitespace(replaced));

    auto characters = graphemes(text);
    if (characters.size() > maxFolderCharacters) {
        std::size_t keep = maxFolderCharacters;
        for (std::size_t i = maxFolderCharacters + 1; i-- > 1;) {
            if (characters[i] == " ") {
                keep = i;
                break;
            }
        }
        text = trimDotsAndSpaces(firstCharacters(text, characters, keep));
    }
    return cutToFolderBytes(nfc(text));
}

}  // namespace ruvel::TitleText
