/*
 * Checks how a picture is placed in a video frame and what colour it has there. The first case
 * compares the rectangles that fitInto gives for a table of picture sizes. The second fills a
 * one-colour picture in each listed byte layout, sends it through FrameScaler into a pooled
 * 640x360 frame, and compares single values of the Y, U and V planes with the expected colour and
 * with the black of the bars.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Support/FrameCollector.h"
#include "capture/FrameScaler.h"

namespace ruvel {
namespace {

TEST(FrameScaler, APictureFitsWithItsAspectOnEvenOffsets) {
    struct Case {
        VideoFrameSize frame;
        int width;
        int height;
        FittedRect expected;
    };
    // For a 300x500 picture in 640x360 the height binds: the width is 360 * 300 / 500 = 216 and
    // the left bar (640 - 216) / 2 = 212. For 2x2000 the bar would be 319, which goes down to the
    // even 318. An empty 0x0 picture gets the whole frame.
    const Case cases[] = {
        {{1920, 1200}, 2560, 1600, {0, 0, 1920, 1200}}, {{640, 360}, 640, 360, {0, 0, 640, 360}},
        {{640, 360}, 300, 500, {212, 0, 216, 360}},   // taller: bars left and right
        {{640, 360}, 1280, 200, {0, 130, 640, 100}},  // wider: bars above and below
        {{640, 360}, 321, 181, {0, 0, 638, 360}},     // odd sizes: even sides and offsets
        {{640, 360}, 2, 2000, {318, 0, 2, 360}},      // never thinner than 2
        {{640, 360}, 0, 0, {0, 0, 640, 360}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitInto(c.frame, c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

// Scales a plain picture of `rgb` in `layout` into a frame and reads the
// middle and a corner back.
struct Scaled {
    test::YUV middle;
    int cornerY;
};

Scaled scalePlain(PixelLayout layout, const std::uint8_t pixel[4], int width, int height) {
    std::vector<std::uint8_t> picture(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        for (int b = 0; b < 4; ++b) picture[i + std::size_t(b)] = pixel[b];
    }
    FramePool pool({640, 360}, 1);
    auto frame = pool.take(1);
    FrameScaler scaler;
    EXPECT_TRUE(scaler.scale(picture.data(), width * 4, width, height, layout, *frame));
    const auto at = [&](Frame::Plane plane, int x, int y) {
        return int(frame->plane(plane)[std::size_t(y) * std::size_t(frame->stride(plane)) + std::size_t(x)]);
    };
    // The U and V planes have half the luma's width and height, so (160, 90) there is the same
    // spot as (320, 180) in Y.
    return {{at(Frame::Plane::y, 320, 180), at(Frame::Plane::u, 160, 90), at(Frame::Plane::v, 160, 90)},
            at(Frame::Plane::y, 0, 0)};
}

TEST(FrameScaler, EveryPixelLayoutGivesTheSameVideoRangeColourOnBlackBars) {
    const std::uint32_t rgb = 0x3C8CDC;
    const test::YUV expected = test::videoRangeBT709(rgb);
    struct Case {
        PixelLayout layout;
        std::uint8_t bytes[4];
    };
    const Case cases[] = {
        {PixelLayout::bgrx, {0xDC, 0x8C, 0x3C, 0x00}}, {PixelLayout::bgra, {0xDC, 0x8C, 0x3C, 0xFF}},
        {PixelLayout::rgbx, {0x3C, 0x8C, 0xDC, 0x00}}, {PixelLayout::rgba, {0x3C, 0x8C, 0xDC, 0xFF}},
        {PixelLayout::xrgb, {0x00, 0x3C, 0x8C, 0xDC}},
    };
    for (const Case& c : cases) {
        // A 200x400 picture becomes 180x360 with bars 230 wide, so the corner lies on a bar and
        // the middle on the picture.
        const Scaled scaled = scalePlain(c.layout, c.bytes, 200, 400);
        EXPECT_NEAR(scaled.middle.y, expected.y, 2) << int(c.layout);
        EXPECT_NEAR(scaled.middle.u, expected.u, 2) << int(c.layout);
        EXPECT_NEAR(scaled.middle.v, expected.v, 2) << int(c.layout);
        EXPECT_EQ(scaled.cornerY, 16) << int(c.layout);  // video-range black
    }
}

}  // namespace
}  // namespace ruvel
