/*
 * Converts to and from other time types, clamping values out of range before a cast or
 * multiplication could overflow.
 */
#include "Base/Duration.h"

#include <cmath>

namespace ruvel {

Duration Duration::fromSeconds(double s) {
    if (std::isnan(s)) return zero();
    if (s >= 9.2e18) return max();
    if (s <= -9.2e18) return min();
    double whole = std::floor(s);
    // Floor keeps the remainder non-negative: -1.25 becomes -2 s plus 750,000,000 ns. One rounded
    // up to 10^9 is carried by of().
    auto nanos = static_cast<std::int64_t>(std::llround((s - whole) * 1e9));
    return of(static_cast<std::int64_t>(whole), nanos);
}

std::chrono::nanoseconds Duration::toChrono() const {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
    if (seconds_ >= limit) return std::chrono::nanoseconds::max();
    if (seconds_ <= -limit) return std::chrono::nanoseconds::min();
    return std::chrono::nanoseconds(seconds_ * kNanosPerSecond + nanoseconds_);
}

}  // namespace ruvel
