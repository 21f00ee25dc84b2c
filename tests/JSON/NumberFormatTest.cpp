/*
 * Checks how numbers become text: plain decimals inside a window of magnitudes, exponent form
 * outside it. Floats and doubles have different windows, and a third test feeds digit strings
 * straight to the layout step. The last test goes through the encoder and covers non-finite values
 * and the extremes of the integer types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "JSON/NumberFormat.h"
#include "JSON/SerdeJSON.h"

namespace ruvel::json {
namespace {

struct Float64Case {
    double value;
    const char* text;
};

TEST(NumberFormat, LaysOutDoublesWithTheirWindow) {
    // The cases bracket the window: 0.00001 and 1e15 are written out, while 0.000001 becomes 1e-6
    // and 1e16 becomes 1e+16. Plain whole numbers keep a .0, and negative zero keeps its sign.
    const Float64Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {12.0, "12.0"},
        {2.5, "2.5"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0000015, "1.5e-6"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-1e-7, "-1e-7"},
        {-123456.0, "-123456.0"},
        {1234.5678, "1234.5678"},
        {0.012, "0.012"},
        // Whole numbers past 2^53 keep only their shortest round-trip digits.
        {9223372036854775808.0, "9.223372036854776e+18"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {1e23, "1e+23"},
        {9007199254740994.0, "9007199254740994.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberFormat::layout(c.value), c.text) << c.text;
}

struct Float32Case {
    float value;
    const char* text;
};

TEST(NumberFormat, LaysOutFloatsWithTheNarrowerWindow) {
    // Compared with doubles, the upper limit comes sooner, at 1e13, while the lower one reaches a
    // decade further, to 0.000001. Digits are the shortest that identify the float: 123456792
    // needs only 1.2345679e8, so its last place is filled with 0, whereas 16777218 needs all
    // eight.
    const Float32Case cases[] = {
        {0.1f, "0.1"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {0.000001f, "0.000001"},
        {0.0000001f, "1e-7"},
        {16777216.0f, "16777216.0"},
        {-0.0f, "-0.0"},
        {3.4028235e38f, "3.4028235e+38"},
        {123456792.0f, "123456790.0"},
        {16777218.0f, "16777218.0"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberFormat::layout(c.value), c.text) << c.text;
}

TEST(NumberFormat, LaysOutAnyShortestText) {
    // Surplus zeros go, and the exponent is recomputed from where the point lands. For
    // 12e9223372036854775807 the point moves one place left, so the new exponent is one above the
    // signed 64-bit maximum and cannot be held in that type.
    const struct {
        const char* shortest;
        const char* text;
    } cases[] = {
        {"1e-05", "0.00001"},
        {"1E+2", "100.0"},
        {"00012.5000", "12.5"},
        {"0.000", "0.0"},
        {"-0", "-0.0"},
        {"5e", "5.0"},   // an empty exponent counts as 0
        {"5ex", "5.0"},  // so does an unreadable one
        {"12.34e1", "123.4"},
        {"1.5e-6", "1.5e-6"},
        // Exponents at the ends of the 64-bit range lay out without overflow.
        {"1e9223372036854775807", "1e+9223372036854775807"},
        {"12e9223372036854775807", "1.2e+9223372036854775808"},
        {"-1.5e-9223372036854775808", "-1.5e-9223372036854775808"},
        {"0.001e-9223372036854775808", "1e-9223372036854775811"},
        {"1e99999999999999999999", "1.0"},  // an exponent past 64 bits is unreadable
    };
    for (const auto& c : cases) {
        // Text carries no type, so the window is passed in.
        EXPECT_EQ(NumberFormat::layout(c.shortest, NumberFormat::float64Window), c.text) << c.shortest;
    }
}

TEST(NumberFormat, WritesNonFiniteAsNullAndIntegersAsDigits) {
    // JSON has no notation for infinity or NaN; null keeps the element's place in the array.
    std::vector<double> doubles{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::nan("")};
    EXPECT_EQ(SerdeJSON::encodeCompact(doubles), "[null,null,null]");
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 0.5f}),
              "[null,0.5]");
    // std::int8_t is normally a character type, and 42 would be an asterisk if it were written as
    // one.
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<std::int8_t>{42, -7}), "[42,-7]");
    // The minimum has no positive counterpart in 64 signed bits, so its digits cannot come from
    // simply negating it.
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()}),
              "[-9223372036854775808]");
    EXPECT_EQ(SerdeJSON::encodeCompact(std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()}),
              "[18446744073709551615]");
}

}  // namespace
}  // namespace ruvel::json
