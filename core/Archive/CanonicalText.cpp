#include "Archive/CanonicalText.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "Base/Text.h"
#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

// The bytes follow the header in the same allocation.
struct CanonicalText::Block {
    std::atomic<std::uint32_t> holders{1};

    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr std::size_t lengthOffset = sizeof(void*);

}  // namespace

CanonicalText::CanonicalText(std::string_view text) {
    if (text.size() < footprint) {
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
        bytes_[footprint - 1] = static_cast<unsigned char>(text.size());
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text too long");
    Block* shared = new (::operator new(sizeof(Block) + text.size())) Block;
    std::memcpy(shared->bytes(), text.data(), text.size());
    refer(shared, text.size(), sharedMark);
}

CanonicalText CanonicalText::literal(std::string_view text) {
    if (text.size() < footprint) return text;
    CanonicalText made;
    made.refer(text.data(), text.size(), literalMark);
    return made;
}

void CanonicalText::refer(const void* address, std::size_t length, unsigned char mark) {
    const auto stored = static_cast<std::uint32_t>(length);
    std::memcpy(bytes_, &address, sizeof address);
    std::memcpy(bytes_ + lengthOffset, &stored, sizeof stored);
    bytes_[footprint - 1] = mark;
}

CanonicalText::CanonicalText(const CanonicalText& other) noexcept {
    std::memcpy(bytes_, other.bytes_, footprint);
    if (isShared()) block()->holders.fetch_add(1, std::memory_order_relaxed);
}

CanonicalText::CanonicalText(CanonicalText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, footprint);
    std::memset(other.bytes_, 0, footprint);
}

CanonicalText& CanonicalText::operator=(const CanonicalText& other) noexcept {
    if (this != &other) {
        CanonicalText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CanonicalText& CanonicalText::operator=(CanonicalText&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(bytes_, other.bytes_, footprint);
        std::memset(other.bytes_, 0, footprint);
    }
    return *this;
}

CanonicalText::~CanonicalText() { release(); }

const void* CanonicalText::address() const {
    const void* address = nullptr;
    std::memcpy(&address, bytes_, sizeof address);
    return address;
}

void CanonicalText::release() noexcept {
    if (!isShared()) return;
    Block* shared = block();
    if (shared->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    shared->~Block();
    ::operator delete(shared);
}

std::string_view CanonicalText::str() const {
    if (isInPlace()) return {reinterpret_cast<const char*>(bytes_), bytes_[footprint - 1]};
    std::uint32_t length = 0;
    std::memcpy(&length, bytes_ + lengthOffset, sizeof length);
    if (isShared()) return {block()->bytes(), length};
    return {static_cast<const char*>(address()), length};
}

bool operator==(const CanonicalText& a, std::string_view b) {
    const std::string_view text = a.str();
    return text.compare(b) == 0 || canonicallyEqual(text, b);
}

void CanonicalText::encode(json::ValueWriter& w) const { w.string(str()); }

CanonicalText CanonicalText::decode(const json::In& in) { return in.string(); }

}  // namespace ruvel
