#pragma once
// A SHA-256 digest as a manifest stores it: a text, normally the 64
// lowercase hex digits of the digest. Scans hold several per recording for
// every recording in the archive, so such a text is kept as its 32 bytes in
// one immutable block that copies share (8 bytes in place) and reads back as
// the same 64 digits. Any other text (uppercase digits, another length,
// something not hex) is kept as it was given, byte for byte: a manifest
// accepts any text here and writes it back unchanged. Compares like
// CanonicalText. Copies may be read and dropped on any thread.

#include <string>
#include <string_view>

#include "JSON/Forward.h"

namespace ruvel {

class Sha256Text {
public:
    Sha256Text() noexcept = default;
    Sha256Text(std::string_view text);
    Sha256Text(const std::string& text) : Sha256Text(std::string_view(text)) {}
    Sha256Text(const char* text) : Sha256Text(std::string_view(text)) {}
    Sha256Text(const Sha256Text& other) noexcept;
    Sha256Text(Sha256Text&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    Sha256Text& operator=(const Sha256Text& other) noexcept;
    Sha256Text& operator=(Sha256Text&& other) noexcept;
    ~Sha256Text() { release(); }

    std::string str() const;
    operator std::string() const { return str(); }
    bool empty() const { return block_ == nullptr; }
    // The same bytes: what a digest is compared by, cheaper than ==, which
    // also matches canonically equivalent spellings of a text that is no digest.
    bool sameBytes(const Sha256Text& other) const;
    bool sameBytes(std::string_view text) const;
    bool sameBytes(const std::string& text) const { return sameBytes(std::string_view(text)); }

    // One overload per kind of text, so that no comparison is ambiguous; found
    // only through a Sha256Text operand (as CanonicalText's).
    friend bool operator==(const Sha256Text& a, const Sha256Text& b) { return a.equals(b); }
    friend bool operator==(const Sha256Text& a, const std::string& b) { return a.equals(std::string_view(b)); }
    friend bool operator==(const Sha256Text& a, const char* b) { return a.equals(std::string_view(b)); }
    friend bool operator==(const Sha256Text& a, std::string_view b) { return a.equals(b); }

    void encode(json::ValueWriter& w) const;
    static Sha256Text decode(const json::In& in);

private:
    bool equals(const Sha256Text& other) const;
    bool equals(std::string_view text) const;

    struct Block;
    static constexpr std::size_t digestBytes = 32;
    static constexpr std::size_t hexLength = 2 * digestBytes;

    // The text, its digits written to `buffer` when the block holds a digest.
    std::string_view view(char (&buffer)[hexLength]) const;
    void release() noexcept;

    Block* block_ = nullptr;  // none for the empty text
};

}  // namespace ruvel
