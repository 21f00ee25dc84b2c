/*
 * Checks the geometry of the mark, an arch with an inner shape, and the tray images made from it,
 * by reading single pixels of small renderings. Paths are filled in black on a transparent image,
 * so a pixel's alpha is the share of it that the shape covers. The tests go from the arch alone to
 * the inner shapes, then to placement in a rectangle, and last to the finished icons on their
 * tile.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <array>
#include <vector>

#include "Support/Render.h"
#include "Theme/MarkShape.h"

namespace ruvel {
namespace {

using Inner = MarkShape::Inner;
using test::inkBounds;

// Idle comes first, and the tray test compares the other states' images with it.
constexpr std::array states{IconState::idle, IconState::working, IconState::attention, IconState::recording};

QImage filled(const QPainterPath& path, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
    return image;
}

// At the default size one unit of the view box is one pixel, so coordinates can be read straight
// off the image.
QPainterPath markPath(Inner inner, bool showsArch, QSize size = {18, 18}) {
    return MarkShape{inner, showsArch}.path(QRectF(QPointF(0, 0), size));
}

QImage mark(Inner inner, bool showsArch, QSize size = {18, 18}) {
    return filled(markPath(inner, showsArch, size), size);
}

TEST(MarkShape, TheArchsLegsEndFlatAt141OfTheViewBox) {
    const QImage arch = mark(Inner::none, true);
    EXPECT_NEAR(markPath(Inner::none, true).boundingRect().bottom(), 14.1, 1e-9);
    int rowFourteen = 0;
    for (int x = 0; x < 18; ++x) {
        for (int y = 15; y < 18; ++y) EXPECT_EQ(qAlpha(arch.pixel(x, y)), 0) << x << "," << y;
        rowFourteen = std::max(rowFourteen, qAlpha(arch.pixel(x, 14)));
    }
    // A tenth of row 14 is covered: the cut is level, not a round or slanted end.
    EXPECT_GT(rowFourteen, 0);
    // The cut at 14.1 covers 0.1 of the row, an alpha of about 26. An end reaching further down
    // would pass 64.
    EXPECT_LT(rowFourteen, 64);
    EXPECT_EQ(qAlpha(arch.pixel(4, 13)), 255);   // the left leg
    EXPECT_EQ(qAlpha(arch.pixel(13, 13)), 255);  // the right leg
}

TEST(MarkShape, TheFourInnerShapesDifferAndTheArchStaysTheSame) {
    const QImage arch = mark(Inner::none, true);
    EXPECT_FALSE(inkBounds(arch, Qt::transparent).isNull());
    std::vector<QImage> inners;
    for (IconState state : states) {
        const Inner inner = MarkShape::innerOf(state);
        const QImage alone = mark(inner, false);
        const QImage whole = mark(inner, true);
        EXPECT_FALSE(inkBounds(alone, Qt::transparent).isNull()) << int(state);
        // Each shape is compared with all those before it, so every pair is covered.
        for (const QImage& other : inners) EXPECT_NE(alone, other) << int(state);
        inners.push_back(alone);
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < 18; ++x) {
                // Pixels the inner shape touches are left out, since there the whole mark rightly
                // differs from the bare arch.
                if (qAlpha(alone.pixel(x, y)) == 0) {
                    EXPECT_EQ(whole.pixel(x, y), arch.pixel(x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST(MarkShape, IsCentredInAWideRectangleAtTheScaleOfItsHeight) {
    const QImage wide = mark(Inner::bars, true, QSize(36, 18));
    const QRect ink = inkBounds(wide, Qt::transparent);
    EXPECT_GE(ink.left(), 9);
    EXPECT_LT(ink.right(), 27);
    // The scale is 18/18 = 1 and the left margin (36 - 18) / 2 = 9. As that is a whole number of
    // pixels, the copy can match exactly.
    EXPECT_EQ(wide.copy(9, 0, 18, 18), mark(Inner::bars, true));
}

TEST(MarkShape, TheRingHasAHoleAndNothingIsAnEmptyShape) {
    // At 180 px a view box unit is 10 pixels, so the ring's centre at (90, 99) is (9, 9.9) in the
    // view box.
    const QImage ring = mark(Inner::ring, false, QSize(180, 180));
    EXPECT_EQ(qAlpha(ring.pixel(90, 99)), 0);         // the centre
    EXPECT_EQ(qAlpha(ring.pixel(90 + 11, 99)), 255);  // the middle of the ring
    EXPECT_EQ(qAlpha(ring.pixel(90 + 16, 99)), 0);
    EXPECT_TRUE(markPath(Inner::none, false).isEmpty());
    // Under winding fill, overlapping parts that run the same way stay filled. Qt's default
    // odd-even rule would cut them out.
    EXPECT_EQ(markPath(Inner::dot, true).fillRule(), Qt::WindingFill);
}

TEST(MarkShape, TrayImagesAreTheMarkOnItsTileDifferingOnlyInside) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        std::vector<QImage> images;
        for (IconState state : states) {
            const QIcon icon = MarkShape::templateImage(state, scheme);
            EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{18, 18}, {36, 36}, {54, 54}}));
            for (int side : {18, 36, 54}) {
                const QImage image = icon.pixmap(side, side).toImage();
                ASSERT_EQ(image.size(), QSize(side, side));
                EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;  // the rounded corner
                // This is the same spot at each size, (2, 2), (4, 4) and (6, 6): past the rounded
                // corner but still outside the mark.
                EXPECT_EQ(image.pixelColor(side / 9, side / 9), Theme::markTile.in(scheme)) << side;
                EXPECT_EQ(image.pixelColor(side / 2, side - 1), Theme::markTile.in(scheme)) << side;
            }
            images.push_back(icon.pixmap(54, 54).toImage());
        }
        // Where the inner shapes lie, in the 22/28 frame of the 54 px tile.
        const qreal frame = 54.0 * 22 / 28;
        // The frame is about 42.4 px wide, which leaves a margin of about 5.8 px on each side.
        const QRectF inside((54 - frame) / 2, (54 - frame) / 2, frame, frame);
        QRectF inner;
        for (IconState state : states) inner |= MarkShape{MarkShape::innerOf(state), false}.path(inside).boundingRect();
        // Rounded outwards and widened by a pixel, so that antialiased edges do not count as a
        // difference outside.
        const QRect near = inner.toAlignedRect().adjusted(-1, -1, 1, 1);
        for (std::size_t i = 1; i < images.size(); ++i) {
            EXPECT_NE(images[i], images[0]);
            for (int y = 0; y < 54; ++y) {
                for (int x = 0; x < 54; ++x) {
                    if (!near.contains(x, y)) {
                        EXPECT_EQ(images[i].pixel(x, y), images[0].pixel(x, y)) << x << "," << y;
                    }
                }
            }
        }
        // The arch is white on the tile.
        EXPECT_EQ(images[0].pixelColor(27, 17), QColor(Qt::white));
    }
}

}  // namespace
}  // namespace ruvel
