/*
 * Pins the text of oneDecimal() to the rounding of printf's "%.1f", infinities and NaN included.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Base/DecimalText.h"

namespace ruvel {
namespace {

TEST(DecimalText, RoundsLikeTheCFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0.25 is an exact tie and goes to the even digit, 0.2; the double nearest 0.05 lies just
    // above it and gives 0.1.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.96, "2.0"},   {0.04, "0.0"},       {0.05, "0.1"}, {0.25, "0.2"},  {4.5, "4.5"},
        {-0.04, "-0.0"}, {2345.67, "2345.7"}, {inf, "inf"},  {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(oneDecimal(c.value), c.text) << c.value;
    EXPECT_EQ(oneDecimal(std::numeric_limits<double>::quiet_NaN()), "nan");
    // The largest double has 309 digits before the point: 309 + 1 + 1 = 311 characters.
    EXPECT_EQ(oneDecimal(std::numeric_limits<double>::max()).size(), 311u);
}

}  // namespace
}  // namespace ruvel
