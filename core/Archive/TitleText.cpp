#include "Archive/TitleText.h"

#include <algorithm>
#include <array>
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
    std::size_t at = text.find(needle);
    if (at == std::string::npos) return;
    std::size_t kept = at;
    for (std::size_t next; at != std::string::npos; at = next) {
        const std::size_t from = at + needle.size();
        next = text.find(needle, from);
        const std::size_t to = next == std::string::npos ? text.size() : next;
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                  text.begin() + static_cast<std::ptrdiff_t>(kept));
        kept += to - from;
    }
    text.resize(kept);
}

// The first `count` characters.
std::string firstCharacters(std::string_view text, const std::vector<std::string_view>& characters, std::size_t count) {
    if (count >= characters.size()) return std::string(text);
    return std::string(text.substr(0, static_cast<std::size_t>(characters[count].data() - text.data())));
}

// The cycle of step 4 and the full stop of step 5, in time linear in the
// text's length. Every rule removes characters at one end or the other, so the
// text is a window [begin, end) of the collapsed text and its characters a
// range [first, last) of the collapsed text's characters, segmented once.
// White space is trimmed by scalar: a trim that cuts into a character leaves
// the rest of that character as the window's first (or last) character(s),
// exactly what segmenting the shorter text again would give (the break rules
// look back only through runs of marks, joiners and regional indicators, which
// hold no white space, and ahead one scalar).
class CleaningWindow {
public:
    explicit CleaningWindow(std::string_view text)
        : text_(text), characters_(graphemes(text)), last_(characters_.size()) {}

    std::string_view cleaned() {
        while (!window().empty()) {
            const std::string_view start = window();

            while (count() > 0 && (front() == "#" || front() == ">")) dropFront();
            dropPrefix("-");
            dropPrefix("*");
            dropPrefix("+");
            if (count() >= 2) {
                const std::string_view first = front();
                const std::string_view last = back();
                if ((isQuote(first) && isQuote(last)) || (first == "_" && last == "_")) {
                    dropFront();
                    dropBack();
                }
            }
            trimWhitespace();
            if (window().size() == start.size()) break;
        }
        if (count() >= 1 && back() == "." && !(count() >= 2 && characters_[last_ - 2] == ".")) {
            // The full stop is one byte: the character "." is exactly it.
            --end_;
            --last_;
            trimWhitespace();
        }
        return window();
    }

private:
    std::string_view window() const { return text_.substr(begin_, end_ - begin_); }
    std::size_t count() const { return last_ - first_; }
    std::string_view front() const { return characters_[first_]; }
    std::string_view back() const { return characters_[last_ - 1]; }
    std::size_t offset(std::string_view character) const {
        return static_cast<std::size_t>(character.data() - text_.data());
    }

    void dropFront() {
        ++first_;
        begin_ = first_ < last_ ? offset(characters_[first_]) : end_;
    }
    void dropBack() {
        --last_;
        end_ = last_ > first_ ? offset(back()) + back().size() : begin_;
    }
    // "<mark> " once, when the text starts with it.
    void dropPrefix(std::string_view mark) {
        if (count() < 2 || front() != mark || characters_[first_ + 1] != " ") return;
        dropFront();
        dropFront();
    }

    void trimWhitespace() {
        const std::string_view kept = trimmedWhitespace(window());
        if (kept.empty()) {
            begin_ = end_ = offset(kept);
            first_ = last_;
            return;
        }
        const std::size_t newBegin = offset(kept);
        const std::size_t newEnd = newBegin + kept.size();
        // The back first: a character cut there just ends sooner.
        while (offset(back()) >= newEnd) --last_;
        characters_[last_ - 1] = text_.substr(offset(back()), newEnd - offset(back()));
        end_ = newEnd;
        while (offset(front()) + front().size() <= newBegin) ++first_;
        if (offset(front()) < newBegin) {
            // The rest of a character that began with white space: segmented on its own.
            const std::string_view rest = text_.substr(newBegin, offset(front()) + front().size() - newBegin);
            const auto pieces = graphemes(rest);
            if (pieces.size() == 1) {
                characters_[first_] = rest;
            } else {
                // Not expected under the break rules; stay correct all the same.
                characters_ = graphemes(text_.substr(newBegin, newEnd - newBegin));
                first_ = 0;
                last_ = characters_.size();
            }
        }
        begin_ = newBegin;
    }

    std::string_view text_;
    std::vector<std::string_view> characters_;
    std::size_t first_ = 0;
    std::size_t last_;
    std::size_t begin_ = 0;
    std::size_t end_ = text_.size();
};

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
    return std::string(CleaningWindow(text).cleaned());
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
