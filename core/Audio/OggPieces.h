/*
 * Keeps element 0 in first_ and element i in rest_[i - 1], with count_ alone deciding which of
 * them are live. Reading, iterating and comparing all go through operator[], which hides the
 * split. Copies duplicate the heap part, while moves take it over and leave the source empty.
 */
#pragma once
// The byte ranges of one Ogg packet, one per page it touches. Nearly every
// packet lies on one page, so the first range is kept inline and indexing a
// long file allocates nothing per packet.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Audio/AudioData.h"

namespace ruvel::OggOpus {

class Pieces {
public:
    // Holds the list and an index rather than an address, so it stays usable when push_back moves
    // the ranges in rest_. The list itself must stay in place and alive.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ByteRange;
        using difference_type = std::ptrdiff_t;
        using pointer = const ByteRange*;
        using reference = const ByteRange&;

        const_iterator() = default;
        const_iterator(const Pieces* owner, std::size_t index) : owner_(owner), index_(index) {}
        reference operator*() const { return (*owner_)[index_]; }
        pointer operator->() const { return &(*owner_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        // Compares positions only, so both iterators must come from the same list.
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const Pieces* owner_ = nullptr;
        std::size_t index_ = 0;
    };

    Pieces() = default;
    Pieces(std::initializer_list<ByteRange> ranges) {
        for (const ByteRange& range : ranges) push_back(range);
    }
    Pieces(const Pieces& other) : first_(other.first_), count_(other.count_) {
        if (other.rest_) rest_ = std::make_unique<std::vector<ByteRange>>(*other.rest_);
    }
    Pieces& operator=(const Pieces& other) {
        // The copy is made in full before anything is replaced, so a failed allocation leaves this
        // list as it was.
        if (this != &other) *this = Pieces(other);
        return *this;
    }
    // A moved-from list is empty, not a count without its ranges.
    Pieces(Pieces&& other) noexcept
        : first_(other.first_), rest_(std::move(other.rest_)), count_(std::exchange(other.count_, 0)) {}
    Pieces& operator=(Pieces&& other) noexcept {
        first_ = other.first_;
        count_ = std::exchange(other.count_, 0);
        rest_ = std::move(other.rest_);
        return *this;
    }

    void push_back(ByteRange range) {
        if (count_ == 0) {
            first_ = range;
        } else {
            // The vector is allocated at the second range: after three, first_ holds one and rest_
            // two.
            if (!rest_) rest_ = std::make_unique<std::vector<ByteRange>>();
            rest_->push_back(range);
        }
        ++count_;
    }
    void clear() {
        // first_ keeps its old value, but with a count of 0 the next push_back overwrites it.
        count_ = 0;
        rest_.reset();
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Check empty() first: on an empty list this returns a default or left-over range.
    const ByteRange& front() const { return first_; }
    // The index must be below size(); with fewer than two ranges there may be no rest_ to follow.
    const ByteRange& operator[](std::size_t i) const { return i == 0 ? first_ : (*rest_)[i - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    bool operator==(const Pieces& other) const {
        if (count_ != other.count_) return false;
        // Ranges are compared one by one, since equal lists own different vectors and a left-over
        // first_ in an empty list must not count.
        for (std::size_t i = 0; i < count_; ++i) {
            if (!((*this)[i] == other[i])) return false;
        }
        return true;
    }

private:
    ByteRange first_;
    std::unique_ptr<std::vector<ByteRange>> rest_;  // the second range on, rarely any
    std::uint32_t count_ = 0;
};

}  // namespace ruvel::OggOpus
