#pragma once
// A text of a stored document that compares as Unicode text: canonically
// equivalent spellings (a composed "é" and "e" followed by U+0301) are equal.
// It keeps the bytes it was given and reads and writes as a JSON string; it
// stands in for std::string wherever a text is only read.

#include <string>
#include <string_view>
#include <utility>

#include "JSON/Forward.h"

namespace ruvel {

class CanonicalText {
public:
    CanonicalText() = default;
    CanonicalText(std::string text) : text_(std::move(text)) {}
    CanonicalText(std::string_view text) : text_(text) {}
    CanonicalText(const char* text) : text_(text) {}

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }

    // One overload per kind of text, so that no comparison is ambiguous.
    friend bool operator==(const CanonicalText& a, const CanonicalText& b) { return a == b.str(); }
    friend bool operator==(const CanonicalText& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const CanonicalText& a, const char* b) { return a == std::string_view(b); }
    friend bool operator==(const CanonicalText& a, std::string_view b);

    void encode(json::ValueWriter& w) const;
    static CanonicalText decode(const json::In& in);

private:
    std::string text_;
};

}  // namespace ruvel
