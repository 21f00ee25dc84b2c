/*
 * Checks that Duration keeps whole seconds, rounded down, plus a nanosecond part that is not
 * negative, and that arithmetic and conversions stop at the ends of the range instead of
 * overflowing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Base/Duration.h"

namespace ruvel {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

TEST(Duration, NormalisesAndSaturates) {
    // One nanosecond below zero is -1 s plus 999'999'999 ns; in the same way -1500 ms is -2 s plus
    // 500'000'000 ns.
    EXPECT_EQ(Duration::of(0, -1).wholeSeconds(), -1);
    EXPECT_EQ(Duration::of(0, -1).subsecondNanoseconds(), 999'999'999);
    EXPECT_EQ(Duration::milliseconds(-1500), Duration::of(-2, 500'000'000));
    EXPECT_EQ(Duration::seconds(kMax) + Duration::seconds(1), Duration::max());
    EXPECT_EQ(Duration::seconds(kMax) * 2, Duration::max());
    EXPECT_EQ(Duration::seconds(-kMax) - Duration::seconds(10), Duration::min());
    EXPECT_EQ(-Duration::min(), Duration::max());
    EXPECT_EQ(Duration::seconds(kMax).toChrono(), std::chrono::nanoseconds::max());
    EXPECT_EQ(Duration::milliseconds(1500).toChrono(), std::chrono::milliseconds(1500));
    EXPECT_EQ(Duration::fromSeconds(0.25), Duration::milliseconds(250));
    EXPECT_EQ(Duration::fromSeconds(1e300), Duration::max());
    EXPECT_LT(Duration::seconds(1), Duration::of(1, 1));
    EXPECT_EQ(Duration::milliseconds(250) * 4, Duration::seconds(1));
    EXPECT_EQ(Duration::milliseconds(-1500).wholeMilliseconds(), -1500);
    // 1 s and 999'999 ns are 1000.999999 ms, and the fraction is dropped.
    EXPECT_EQ(Duration::of(1, 999'999).wholeMilliseconds(), 1000);
    // The seconds fit, but times 1000 they are about ten times the int64 maximum, so the result is
    // clamped.
    EXPECT_EQ(Duration::seconds(kMax / 100).wholeMilliseconds(), kMax);
    EXPECT_EQ(Duration::seconds(-kMax / 100).wholeMilliseconds(), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace ruvel
