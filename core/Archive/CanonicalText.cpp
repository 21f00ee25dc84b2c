/*
 * Packs a text into one word whose low three bits say how to read it. The constructor chooses by
 * length between bytes in place and a shared block, literal stores a tagged address, and str
 * decodes all of them, so comparing and writing never look at the kind. Only blocks are counted:
 * copying holds one and release drops it.
 */
#include "Archive/CanonicalText.h"

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "Archive/SharedBytes.h"
#include "Base/Text.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

struct CanonicalText::Block : SharedBytes {
    using SharedBytes::SharedBytes;
};

namespace {

static_assert(sizeof(std::uintptr_t) == 8, "a text is one 64-bit word");
static_assert(alignof(std::string_view) > 1, "a literal's address leaves its kind bit free");

// The byte of the word that holds its kind is its lowest; a text in place
// takes the other seven.
constexpr std::size_t inPlaceOffset = std::endian::native == std::endian::little ? 1 : 0;

// Short repeated texts each thread keeps, and the longest one kept.
constexpr std::size_t repeatedSlots = 64;
constexpr std::size_t longestRepeated = 64;
constexpr std::size_t probedSlots = 4;

}  // namespace

CanonicalText::CanonicalText(std::string_view text) {
    // The word stays 0, so the empty text has a single form and needs no block.
    if (text.empty()) return;
    if (text.size() <= inPlaceBytes) {
        std::memcpy(reinterpret_cast<char*>(&word_) + inPlaceOffset, text.data(), text.size());
        // A 5-byte text gives 5 << 3 | 2 = 42 in the kind byte. Lengths up to 7 fit three bits, so
        // the text's own bytes are not touched.
        word_ |= std::uintptr_t(text.size()) << 3 | inPlaceKind;
        return;
    }
    // The block keeps its length in 32 bits; a longer text would be cut by the cast below.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text too long");
    Block* shared = SharedBytes::make<Block>(static_cast<std::uint32_t>(text.size()), text.size());
    std::memcpy(shared->bytes(), text.data(), text.size());
    word_ = reinterpret_cast<std::uintptr_t>(shared);
}

CanonicalText CanonicalText::literal(const std::string_view& text) {
    CanonicalText made;
    made.word_ = reinterpret_cast<std::uintptr_t>(&text) | literalKind;
    return made;
}

CanonicalText CanonicalText::repeated(std::string_view text) {
    // Texts that fit in place have no block to share, and long ones are not kept.
    if (text.size() <= inPlaceBytes || text.size() > longestRepeated) return text;
    thread_local std::array<CanonicalText, repeatedSlots> recent;
    const std::size_t first = std::hash<std::string_view>{}(text) % repeatedSlots;
    // A few neighbouring slots, so that two texts of one slot do not take
    // turns; byte for byte, so that a differently spelled equal text keeps
    // its own bytes.
    for (std::size_t probe = 0; probe < probedSlots; ++probe) {
        // The probe wraps round: a text hashed to slot 62 tries 62, 63, 0 and 1.
        CanonicalText& slot = recent[(first + probe) % repeatedSlots];
        if (slot.empty()) slot = CanonicalText(text);
        if (slot.str() == text) return slot;
    }
    // All probed slots hold other texts, so the first is replaced. Copies already handed out keep
    // the old block through their own hold.
    return recent[first] = CanonicalText(text);
}

CanonicalText::CanonicalText(const CanonicalText& other) noexcept : word_(other.word_) {
    if (Block* shared = block()) shared->hold();
}

CanonicalText& CanonicalText::operator=(const CanonicalText& other) noexcept {
    // The temporary holds the new block before the move assignment releases the old one.
    if (this != &other) *this = CanonicalText(other);
    return *this;
}

CanonicalText& CanonicalText::operator=(CanonicalText&& other) noexcept {
    // Without this test a self-move would release the text and leave the word 0.
    if (this != &other) {
        release();
        word_ = other.word_;
        other.word_ = 0;
    }
    return *this;
}

void CanonicalText::release() noexcept { SharedBytes::drop(block()); }

// A text in place is viewed inside this object, so the view ends when the object is moved from,
// assigned or destroyed, even if a copy lives on.
std::string_view CanonicalText::str() const {
    switch (kind()) {
    case inPlaceKind: return {reinterpret_cast<const char*>(&word_) + inPlaceOffset, std::size_t(word_ >> 3 & 7)};
    case literalKind: return *reinterpret_cast<const std::string_view*>(word_ & ~kindMask);
    default:
        if (Block* shared = block()) return {shared->bytes(), shared->length};
        return {};
    }
}

bool CanonicalText::equals(std::string_view b) const {
    const std::string_view text = str();
    // Equal bytes settle the common case before the Unicode comparison is needed.
    return text.compare(b) == 0 || canonicallyEqual(text, b);
}

void CanonicalText::encode(json::ValueWriter& w) const { w.string(str()); }

CanonicalText CanonicalText::decode(const json::In& in) { return in.string(); }

}  // namespace ruvel
