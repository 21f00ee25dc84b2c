/*
 * Checks how a window's size becomes a movie's frame size, over ordinary, tiny and impossible
 * sizes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Record/VideoFormat.h"

namespace ruvel {
namespace {

TEST(VideoFrameSize, FitsTheLongerSideAndKeepsSidesEvenAndAtLeastTwo) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height;
        VideoFrameSize size;
    };
    // Sides shrink together, then round down to even: 1921 x 1081 scales by 1920/1921 to 1920 x
    // 1080.4, giving 1080. At 800 x 1 the short side is raised to two. A side that is no usable
    // number becomes two and leaves the other alone.
    const Case cases[] = {
        {3840, 2160, {1920, 1080}},
        {2560, 1600, {1920, 1200}},
        {1080, 1920, {1080, 1920}},
        {1000, 500, {1000, 500}},
        {1919, 1079, {1918, 1078}},
        {1366.5, 767, {1366, 766}},
        {1921, 1081, {1920, 1080}},
        {3, 3, {2, 2}},
        {0.5, 0.5, {2, 2}},
        {800, 1, {800, 2}},
        {0, 0, {2, 2}},
        // Not given by a real window; must not reach an undefined conversion.
        {-640, 480, {2, 480}},
        {std::numeric_limits<double>::quiet_NaN(), 480, {2, 480}},
        {infinity, 480, {2, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoFrameSize::fitting(c.width, c.height), c.size) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace ruvel
