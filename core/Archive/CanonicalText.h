#pragma once
// A text of a stored document that compares as Unicode text: canonically
// equivalent spellings (a composed "é" and "e" followed by U+0301) are equal.
// It keeps the bytes it was given and reads and writes as a JSON string; it
// stands in for std::string wherever a text is only read.
//
// Scans hold some thirty of these per recording for every recording in the
// archive, so a text is 16 bytes: up to 15 bytes are kept in place, a longer
// text in one immutable block that copies share (a recording's digests repeat
// across its entries), and one of the program's own names is referred to
// where it stands. Copies may be read and dropped on any thread.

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
    CanonicalText(CanonicalText&& other) noexcept;
    CanonicalText& operator=(const CanonicalText& other) noexcept;
    CanonicalText& operator=(CanonicalText&& other) noexcept;
    ~CanonicalText();

    // A text of static storage, referred to rather than copied.
    static CanonicalText literal(std::string_view text);

    std::string_view str() const;
    operator std::string_view() const { return str(); }
    operator std::string() const { return std::string(str()); }
    bool empty() const { return str().empty(); }

    // One overload per kind of text, so that no comparison is ambiguous.
    friend bool operator==(const CanonicalText& a, const CanonicalText& b) { return a == b.str(); }
    friend bool operator==(const CanonicalText& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const CanonicalText& a, const char* b) { return a == std::string_view(b); }
    friend bool operator==(const CanonicalText& a, std::string_view b);

    void encode(json::ValueWriter& w) const;
    static CanonicalText decode(const json::In& in);

private:
    struct Block;
    static constexpr std::size_t footprint = 16;
    static constexpr unsigned char sharedMark = 0xff;
    static constexpr unsigned char literalMark = 0xfe;

    // In place: the bytes, then the length in the last byte. Shared or
    // literal: the address of the block or of the text, the length (4 bytes),
    // and the mark in the last byte.
    bool isShared() const { return bytes_[footprint - 1] == sharedMark; }
    bool isInPlace() const { return bytes_[footprint - 1] < footprint; }
    void refer(const void* address, std::size_t length, unsigned char mark);
    const void* address() const;
    Block* block() const { return static_cast<Block*>(const_cast<void*>(address())); }
    void release() noexcept;

    alignas(8) unsigned char bytes_[footprint] = {};
};

}  // namespace ruvel
