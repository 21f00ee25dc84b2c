#pragma once
// The block of bytes that copies of a stored text share: immutable, counted,
// freed by its last holder on whichever thread that is. The bytes follow the
// header in the same allocation. For the text types of this folder only.

#include <atomic>
#include <cstdint>
#include <new>

namespace ruvel {

struct SharedBytes {
    std::atomic<std::uint32_t> holders{1};
    std::uint32_t length;  // the holder's own meaning: of the bytes, or a mark

    explicit SharedBytes(std::uint32_t mark) : length(mark) {}

    // A block of the holder's type with room for `size` bytes.
    template <class Block>
    static Block* make(std::uint32_t mark, std::size_t size) {
        return new (::operator new(sizeof(Block) + size)) Block(mark);
    }

    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    void hold() { holders.fetch_add(1, std::memory_order_relaxed); }
    // Lets go of one holder's share; the last one frees the block.
    static void drop(SharedBytes* block) noexcept {
        if (!block || block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        block->~SharedBytes();
        ::operator delete(block);
    }
};

}  // namespace ruvel
