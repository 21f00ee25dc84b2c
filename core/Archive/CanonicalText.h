#pragma once
// A text of a stored document that compares as Unicode text: canonically
// equivalent spellings (a composed "é" and "e" followed by U+0301) are equal.
// It keeps the bytes it was given and reads and writes as a JSON string; it
// stands in for std::string wherever a text is only read.
//
// Scans hold some twenty of these per recording for every recording in the
// archive, so a text is 8 bytes: up to 7 bytes are kept in place, a longer
// text in one immutable block that copies share (a recording's suffixes
// repeat across its entries, names such as models across recordings), and
// one of the program's own names is referred to where it stands. Copies may
// be read and dropped on any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "JSON/Forward.h"

namespace ruvel {

class CanonicalText {
public:
    CanonicalText() noexcept = default;
    CanonicalText(std::string_view text);
    CanonicalText(const std::string& text) : CanonicalText(std::string_view(text)) {}
    CanonicalText(const char* text) : CanonicalText(std::string_view(text)) {}
    CanonicalText(const CanonicalText& other) noexcept;
    CanonicalText(CanonicalText&& other) noexcept : word_(other.word_) { other.word_ = 0; }
    CanonicalText& operator=(const CanonicalText& other) noexcept;
    CanonicalText& operator=(CanonicalText&& other) noexcept;
    ~CanonicalText() { release(); }

    // A text of static storage referred to rather than copied: `text` itself
    // (the view, not only its bytes) must live as long as the program.
    static CanonicalText literal(const std::string_view& text);
    // A text that repeats across documents (a file name, a model): a copy
    // of an equal text this thread made lately, sharing its block, when there
    // is one. Each thread keeps a few dozen short texts for this.
    static CanonicalText repeated(std::string_view text);

    std::string_view str() const;
    operator std::string_view() const { return str(); }
    operator std::string() const { return std::string(str()); }
    bool empty() const { return str().empty(); }

    // One overload per kind of text, so that no comparison is ambiguous. They
    // are found only through a CanonicalText operand: defined in a source
    // file, they would take part in every comparison of two other texts that
    // follows them in a unity source.
    friend bool operator==(const CanonicalText& a, const CanonicalText& b) { return a.equals(b.str()); }
    friend bool operator==(const CanonicalText& a, const std::string& b) { return a.equals(b); }
    friend bool operator==(const CanonicalText& a, const char* b) { return a.equals(b); }
    friend bool operator==(const CanonicalText& a, std::string_view b) { return a.equals(b); }

    void encode(json::ValueWriter& w) const;
    static CanonicalText decode(const json::In& in);

private:
    bool equals(std::string_view text) const;

    struct Block;
    // The low three bits of the word tell its kind: 0 the address of a block
    // (none: the empty text), 1 the address of a literal's view, 2 a text in
    // place (its length in the next three bits, its bytes in the other seven
    // bytes of the word).
    static constexpr std::uintptr_t kindMask = 7;
    static constexpr std::uintptr_t literalKind = 1;
    static constexpr std::uintptr_t inPlaceKind = 2;
    static constexpr std::size_t inPlaceBytes = sizeof(std::uintptr_t) - 1;

    std::uintptr_t kind() const { return word_ & kindMask; }
    Block* block() const { return kind() == 0 ? reinterpret_cast<Block*>(word_) : nullptr; }
    void release() noexcept;

    std::uintptr_t word_ = 0;
};

}  // namespace ruvel
