#pragma once
// An optional value kept behind a pointer: 8 bytes when absent, for members
// that almost every value lacks in values held by the thousand (a failure
// entry of a recording's manifest). It reads like std::optional and copies
// its value. Nothing here throws but allocation and T's own copies.

#include <memory>
#include <optional>
#include <utility>

namespace ruvel {

template <class T>
class BoxedOptional {
public:
    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}
    BoxedOptional(T value) : value_(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(std::optional<T> value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    BoxedOptional(const BoxedOptional& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other) value_ = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    void reset() { value_.reset(); }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        return a && b ? *a == *b : a.has_value() == b.has_value();
    }

private:
    std::unique_ptr<T> value_;
};

}  // namespace ruvel
