/*
 * Keeps a text in a counted block that copies share: 32 raw bytes when it is exactly 64 lowercase
 * hex digits, otherwise the text itself. The block's `length` tells the two apart. Reading goes
 * through view(), which spells a digest into the caller's buffer or points into the block, so its
 * result must outlive neither. Comparisons try the plain bytes first and turn to canonical
 * equivalence only when that does not settle them.
 */
#include "Archive/Sha256Text.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "Archive/SharedBytes.h"
#include "Base/Hex.h"
#include "Base/Text.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

// A digest's block takes 40 bytes.
struct Sha256Text::Block : SharedBytes {
    // Reserved as a mark, so the constructor refuses texts of this length or more. Block must add
    // no data members: bytes() begins right behind the SharedBytes header and would overlap them.
    static constexpr std::uint32_t digestMark = std::numeric_limits<std::uint32_t>::max();

    using SharedBytes::SharedBytes;  // the length of the text, or digestMark
    bool isDigest() const { return length == digestMark; }
    unsigned char* digest() { return reinterpret_cast<unsigned char*>(bytes()); }
};

namespace {

int lowercaseHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Uppercase digits are refused as well: stored as a digest, they would read back in lowercase.
    return -1;
}

}  // namespace

Sha256Text::Sha256Text(std::string_view text) {
    if (text.empty()) return;
    unsigned char digest[digestBytes];
    bool isDigest = text.size() == hexLength;
    for (std::size_t i = 0; isDigest && i < digestBytes; ++i) {
        const int high = lowercaseHexDigit(text[2 * i]);
        const int low = lowercaseHexDigit(text[2 * i + 1]);
        isDigest = high >= 0 && low >= 0;
        // "a3" gives 10 << 4 | 3 = 163. After a character that is no digit the loop stops and the
        // array is not used.
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (isDigest) {
        block_ = SharedBytes::make<Block>(Block::digestMark, digestBytes);
        std::memcpy(block_->digest(), digest, digestBytes);
        return;
    }
    if (text.size() >= Block::digestMark) throw std::length_error("text too long");
    block_ = SharedBytes::make<Block>(static_cast<std::uint32_t>(text.size()), text.size());
    std::memcpy(block_->bytes(), text.data(), text.size());
}

Sha256Text::Sha256Text(const Sha256Text& other) noexcept : block_(other.block_) {
    if (block_) block_->hold();
}

Sha256Text& Sha256Text::operator=(const Sha256Text& other) noexcept {
    // The temporary takes its share before the old block is dropped, so a block common to both
    // sides never loses its last holder.
    if (this != &other) *this = Sha256Text(other);
    return *this;
}

Sha256Text& Sha256Text::operator=(Sha256Text&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

// The pointer is not reset here, so a caller must overwrite it or be at the end of the object's
// life. An empty text has no block, which drop() accepts.
void Sha256Text::release() noexcept { SharedBytes::drop(block_); }

std::string_view Sha256Text::view(char (&buffer)[hexLength]) const {
    if (!block_) return {};
    if (!block_->isDigest()) return {block_->bytes(), block_->length};
    writeLowercaseHex(block_->digest(), digestBytes, buffer);
    return {buffer, hexLength};
}

std::string Sha256Text::str() const {
    char buffer[hexLength];
    return std::string(view(buffer));
}

bool Sha256Text::sameBytes(const Sha256Text& other) const {
    // Covers shared copies and two empty texts.
    if (block_ == other.block_) return true;
    // A digest never matches a plain text here, since the mark cannot be a text's length.
    if (!block_ || !other.block_ || block_->length != other.block_->length) return false;
    // For a digest, `length` holds the mark and not a byte count.
    const std::size_t length = block_->isDigest() ? digestBytes : block_->length;
    return std::memcmp(block_->bytes(), other.block_->bytes(), length) == 0;
}

bool Sha256Text::sameBytes(std::string_view text) const {
    char buffer[hexLength];
    return view(buffer) == text;
}

bool Sha256Text::equals(const Sha256Text& b) const {
    // A digest's bytes stand for one spelling only, and no other text is
    // canonically equivalent to hex digits.
    if (sameBytes(b)) return true;
    if (block_ && b.block_ && block_->isDigest() && b.block_->isDigest()) return false;
    char buffer[hexLength];
    return equals(b.view(buffer));
}

bool Sha256Text::equals(std::string_view b) const {
    char buffer[hexLength];
    const std::string_view text = view(buffer);
    return text.compare(b) == 0 || canonicallyEqual(text, b);
}

void Sha256Text::encode(json::ValueWriter& w) const {
    char buffer[hexLength];
    w.string(view(buffer));
}

Sha256Text Sha256Text::decode(const json::In& in) { return in.string(); }

}  // namespace ruvel
