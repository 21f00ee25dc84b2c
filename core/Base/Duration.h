#pragma once
// A signed span of time as whole seconds and a nanosecond remainder. All
// arithmetic saturates at the ends of the range instead of overflowing, so a
// service's "Retry-After: 9223372036854775807" stays a (very long) wait.

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>

namespace ruvel {

class Duration {
public:
    constexpr Duration() = default;

    // Normalises so that 0 <= nanoseconds < 10^9; saturates on overflow.
    static constexpr Duration of(std::int64_t seconds, std::int64_t nanoseconds = 0) {
        Duration d;
        std::int64_t carry = nanoseconds / kNanosPerSecond;
        std::int64_t rest = nanoseconds % kNanosPerSecond;
        if (rest < 0) {
            rest += kNanosPerSecond;
            carry -= 1;
        }
        std::int64_t total = 0;
        if (__builtin_add_overflow(seconds, carry, &total)) return carry < 0 ? min() : max();
        d.seconds_ = total;
        d.nanoseconds_ = rest;
        return d;
    }
    static constexpr Duration seconds(std::int64_t s) { return of(s); }
    static constexpr Duration milliseconds(std::int64_t ms) { return of(ms / 1000, (ms % 1000) * 1'000'000); }
    static constexpr Duration nanoseconds(std::int64_t ns) { return of(0, ns); }
    // Fractional seconds; not-a-number gives zero, out-of-range values saturate.
    static Duration fromSeconds(double s);

    static constexpr Duration zero() { return {}; }
    static constexpr Duration max() {
        Duration d;
        d.seconds_ = std::numeric_limits<std::int64_t>::max();
        d.nanoseconds_ = kNanosPerSecond - 1;
        return d;
    }
    static constexpr Duration min() {
        Duration d;
        d.seconds_ = std::numeric_limits<std::int64_t>::min();
        return d;
    }

    // Whole seconds (floor) and the remainder, 0 to 999,999,999.
    constexpr std::int64_t wholeSeconds() const { return seconds_; }
    constexpr std::int64_t subsecondNanoseconds() const { return nanoseconds_; }
    constexpr double toSeconds() const {
        return static_cast<double>(seconds_) + static_cast<double>(nanoseconds_) / 1e9;
    }
    // Whole milliseconds, rounded down; saturates at the ends of the range.
    constexpr std::int64_t wholeMilliseconds() const {
        std::int64_t ms = 0;
        if (__builtin_mul_overflow(seconds_, std::int64_t{1000}, &ms) ||
            __builtin_add_overflow(ms, nanoseconds_ / 1'000'000, &ms)) {
            return seconds_ < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        return ms;
    }
    // For waits: saturates at what a steady-clock duration can hold.
    std::chrono::nanoseconds toChrono() const;

    constexpr Duration operator-() const {
        if (*this == min()) return max();
        return of(-seconds_, -nanoseconds_);
    }
    constexpr Duration operator+(Duration other) const {
        std::int64_t s = 0;
        if (__builtin_add_overflow(seconds_, other.seconds_, &s)) return other.seconds_ < 0 ? min() : max();
        return of(s, nanoseconds_ + other.nanoseconds_);
    }
    constexpr Duration operator-(Duration other) const { return *this + -other; }
    // Saturating multiplication by a whole factor.
    constexpr Duration operator*(std::int64_t factor) const {
        std::int64_t s = 0;
        std::int64_t n = 0;
        bool negative = (seconds_ < 0) != (factor < 0);
        if (__builtin_mul_overflow(seconds_, factor, &s) || __builtin_mul_overflow(nanoseconds_, factor, &n)) {
            return negative ? min() : max();
        }
        return of(0, n) + of(s);
    }

    constexpr auto operator<=>(const Duration&) const = default;
    constexpr bool operator==(const Duration&) const = default;

private:
    static constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    std::int64_t seconds_ = 0;
    std::int64_t nanoseconds_ = 0;
};

}  // namespace ruvel
