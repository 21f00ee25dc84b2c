#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "Support/Render.h"
#include "Theme/LineIcon.h"

namespace ruvel {
namespace {

QImage drawn(LineIcon icon, QSize size, QRectF rect) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLineIcon(painter, icon, rect, Qt::black);
    return image;
}

QImage drawn(LineIcon icon, int size) { return drawn(icon, QSize(size, size), QRectF(0, 0, size, size)); }

// The opacity of the pixel that holds a point of the grid.
int inkAt(const QImage& image, qreal x, qreal y) {
    const qreal scale = image.height() / 20.0;
    return qAlpha(image.pixel(int(x * scale), int(y * scale)));
}

class LineIconAtSize : public testing::TestWithParam<int> {};

TEST_P(LineIconAtSize, DotsAreDrawnAsTheRoundCapsWouldDrawThem) {
    EXPECT_GT(inkAt(drawn(LineIcon::recordings, GetParam()), 3, 10), 96);
    EXPECT_GT(inkAt(drawn(LineIcon::warning, GetParam()), 10, 14.55), 96);
    EXPECT_GT(inkAt(drawn(LineIcon::info, GetParam()), 10, 6.45), 96);
    // The dots stand apart from the lines above or below them.
    if (GetParam() >= 40) {
        EXPECT_EQ(inkAt(drawn(LineIcon::warning, GetParam()), 10, 13.25), 0);
        EXPECT_EQ(inkAt(drawn(LineIcon::info, GetParam()), 10, 7.75), 0);
        EXPECT_EQ(inkAt(drawn(LineIcon::recordings, GetParam()), 4.5, 10), 0);
    }
}

TEST_P(LineIconAtSize, RefreshTurnsClockwiseAndLeavesTheGapAtTheUpperRight) {
    const QImage refresh = drawn(LineIcon::refresh, GetParam());
    const auto onCircle = [](double degrees) {
        const double radians = degrees * M_PI / 180;
        return QPointF(10 + 6 * std::cos(radians), 10 + 6 * std::sin(radians));  // clockwise on the screen
    };
    const QPointF end = onCircle(305.5);
    EXPECT_NEAR(end.x(), 13.48, 0.01);
    EXPECT_NEAR(end.y(), 5.12, 0.01);
    EXPECT_GT(inkAt(refresh, end.x(), end.y()), 96);
    // Turning the other way would leave the gap at the lower right, ending at (13.48, 14.88).
    const QPointF gap = onCircle(332.75);
    const QPointF lower = onCircle(27.25);
    EXPECT_EQ(inkAt(refresh, gap.x(), gap.y()), 0);
    EXPECT_GT(inkAt(refresh, lower.x(), lower.y()), 96);
}

TEST_P(LineIconAtSize, FolderStepsDownBetween8And95) {
    const QImage folder = drawn(LineIcon::folder, GetParam());
    EXPECT_GT(inkAt(folder, 6, 4.5), 96);
    EXPECT_EQ(inkAt(folder, 6, 6.8), 0);
    EXPECT_GT(inkAt(folder, 12, 6.5), 96);
    EXPECT_EQ(inkAt(folder, 12, 4.2), 0);
    EXPECT_GT(inkAt(folder, 8.75, 5.5), 96);  // the step itself
}

TEST_P(LineIconAtSize, PowersStemIsJoinedToItsArc) {
    const QImage power = drawn(LineIcon::power, GetParam());
    EXPECT_GT(inkAt(power, 8, 7.75), 96);  // on the segment from (10, 10) to the arc's start near (6.0, 5.5)
    EXPECT_GT(inkAt(power, 10, 16), 96);   // the bottom of the arc
    EXPECT_EQ(inkAt(power, 13, 11.5), 0);  // inside the arc, right of the stem
}

TEST_P(LineIconAtSize, TheLineIs17GridUnitsWide) {
    // Across the left bar of `pause`, at x = 7, the coverage adds up to the line's width.
    const QImage pause = drawn(LineIcon::pause, GetParam());
    const qreal scale = GetParam() / 20.0;
    const int row = int(10 * scale);
    double width = 0;
    for (int x = 0; x < int(10 * scale); ++x) width += qAlpha(pause.pixel(x, row)) / 255.0;
    EXPECT_NEAR(width, 1.7 * scale, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LineIconAtSize, testing::Values(16, 20, 40));

TEST(LineIcon, AWideRectangleGetsTheIconAtItsHeightInItsLeftHalf) {
    const QImage wide = drawn(LineIcon::overview, QSize(40, 20), QRectF(0, 0, 40, 20));
    const QRect ink = test::inkBounds(wide, Qt::transparent);
    EXPECT_FALSE(ink.isNull());
    EXPECT_LT(ink.right(), 20);
    EXPECT_EQ(wide.copy(0, 0, 20, 20), drawn(LineIcon::overview, 20));
}

TEST(LineIcon, FittingScalesFirstThenMovesTheOriginToTheCorner) {
    const QPainterPath fitted = lineDrawing(LineIcon::check, QRectF(100, 50, 40, 60)).strokes;
    EXPECT_EQ(QPointF(fitted.elementAt(0)), QPointF(100 + 4 * 2, 50 + 10.5 * 2));
    EXPECT_EQ(QPointF(fitted.elementAt(2)), QPointF(100 + 16 * 2, 50 + 5.5 * 2));
    EXPECT_EQ(lineDrawing(LineIcon::recordings, QRectF(100, 50, 40, 60)).dots,
              (QList<QPointF>{{100 + 3 * 2, 50 + 10 * 2}}));
}

}  // namespace
}  // namespace ruvel
