/*
 * Builds every icon as a painter path on the grid and fits, strokes and fills it on demand. The
 * drawings are made together at the first request and kept in a table indexed by the enumerator's
 * value. Fitting maps a copy through one transform, and painting strokes the lines before it fills
 * the dots. Some path helpers start a stroke and others continue the current one, which decides
 * where joining segments appear.
 */
#include "Theme/LineIcon.h"

#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <array>
#include <initializer_list>

namespace ruvel {

namespace {

constexpr qreal gridSize = 20;
constexpr qreal lineWidth = 1.7;  // in grid units

// Angles as the drawings give them grow clockwise on the screen (y down);
// Qt's grow counter-clockwise, so both are negated.
QRectF circle(QPointF centre, qreal radius) {
    // Qt takes an arc by its bounding rectangle: centre (4, 6) with radius 1.5 gives a square of 3
    // at (2.5, 4.5).
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

void arc(QPainterPath& path, QPointF centre, qreal radius, qreal start, qreal sweep) {
    // Continues the current stroke: arcTo first draws a straight line from the current point to
    // the arc's start, if the two differ. Start 180 and sweep 90 run from the leftmost point to
    // the topmost.
    path.arcTo(circle(centre, radius), -start, -sweep);
}

// An arc that begins a stroke of its own.
void arcStroke(QPainterPath& path, QPointF centre, qreal radius, qreal start, qreal sweep) {
    path.arcMoveTo(circle(centre, radius), -start);
    arc(path, centre, radius, start, sweep);
}

void line(QPainterPath& path, QPointF from, QPointF to) {
    path.moveTo(from);
    path.lineTo(to);
}

void polyline(QPainterPath& path, std::initializer_list<QPointF> points, bool closed = false) {
    // Needs at least one point, since the first is read without a check.
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it) path.lineTo(*it);
    if (closed) path.closeSubpath();
}

void addRoundedRect(QPainterPath& path, const QRectF& rect, qreal radius) { path.addRoundedRect(rect, radius, radius); }

LineDrawing drawing(LineIcon icon) {
    LineDrawing d;
    QPainterPath& p = d.strokes;
    switch (icon) {
    case LineIcon::overview:
        for (QPointF corner : {QPointF(3, 3), QPointF(11, 3), QPointF(3, 11), QPointF(11, 11)}) {
            addRoundedRect(p, QRectF(corner, QSizeF(6, 6)), 1.5);
        }
        break;
    case LineIcon::recordings:
        d.dots.append({3, 10});
        line(p, {6, 6}, {6, 14});
        line(p, {10, 3}, {10, 17});
        line(p, {14, 7}, {14, 13});
        line(p, {17, 9}, {17, 11});
        break;
    case LineIcon::settings:
        line(p, {3, 6}, {11, 6});
        line(p, {15, 6}, {17, 6});
        line(p, {3, 14}, {5, 14});
        line(p, {9, 14}, {17, 14});
        p.addEllipse(QRectF(11, 4, 4, 4));
        p.addEllipse(QRectF(5, 12, 4, 4));
        break;
    case LineIcon::diagnostics: polyline(p, {{2, 10}, {6, 10}, {8, 5}, {11, 15}, {13, 10}, {18, 10}}); break;
    case LineIcon::check: polyline(p, {{4, 10.5}, {8, 14.5}, {16, 5.5}}); break;
    case LineIcon::cross:
        line(p, {5.5, 5.5}, {14.5, 14.5});
        line(p, {14.5, 5.5}, {5.5, 14.5});
        break;
    case LineIcon::folder:
        // The outline runs clockwise from the left edge. Each arc starts where the path already
        // stands, so no joining segment appears: the first goes from (2.5, 6) to (4, 4.5), the
        // last from (4, 15.5) to (2.5, 14).
        p.moveTo(2.5, 6);
        arc(p, {4, 6}, 1.5, 180, 90);
        p.lineTo(8, 4.5);
        p.lineTo(9.5, 6.5);
        p.lineTo(16, 6.5);
        arc(p, {16, 8}, 1.5, 270, 90);
        p.lineTo(17.5, 14);
        arc(p, {16, 14}, 1.5, 0, 90);
        p.lineTo(4, 15.5);
        arc(p, {4, 14}, 1.5, 90, 90);
        p.closeSubpath();
        break;
    case LineIcon::refresh:
        // Starts at (16, 10) and ends near (13.5, 5.1), beside the corner of the arrowhead.
        arcStroke(p, {10, 10}, 6, 0, 305.5);
        polyline(p, {{13, 2}, {14, 5.5}, {10.5, 6.2}});
        break;
    case LineIcon::warning:
        polyline(p, {{10, 3}, {18, 17}, {2, 17}}, true);
        line(p, {10, 8}, {10, 12});
        // A segment 0.1 long, which the round caps turn into a dot; having some length, it stays
        // in the path.
        line(p, {10, 14.5}, {10, 14.6});
        break;
    case LineIcon::info:
        p.addEllipse(QRectF(2.5, 2.5, 15, 15));
        line(p, {10, 9}, {10, 14});
        line(p, {10, 6.4}, {10, 6.5});
        break;
    case LineIcon::window:
        addRoundedRect(p, QRectF(2.5, 4, 15, 12), 2);
        line(p, {2.5, 7.5}, {17.5, 7.5});
        break;
    case LineIcon::power:
        // The arc continues the stem: a straight segment joins (10, 10) to its start.
        line(p, {10, 3}, {10, 10});
        // The negative sweep runs counter-clockwise from about (6, 5.5) by the left, the bottom
        // and the right to about (14, 5.5), which leaves the top open around the stem.
        arc(p, {10, 9.97}, 6, 228.2, -276.4);
        break;
    case LineIcon::removeRow:
        p.addEllipse(QRectF(2.5, 2.5, 15, 15));
        line(p, {6.5, 10}, {13.5, 10});
        break;
    case LineIcon::play: polyline(p, {{7, 4.5}, {7, 15.5}, {16, 10}}, true); break;
    case LineIcon::pause:
        line(p, {7, 4}, {7, 16});
        line(p, {13, 4}, {13, 16});
        break;
    case LineIcon::back:
        arcStroke(p, {10, 10}, 6, 180, -311.6);
        polyline(p, {{4, 3}, {4, 6}, {7, 6}});
        break;
    case LineIcon::forward:
        // The mirror image of `back`: each x becomes 20 - x, and the sweep changes its sign.
        arcStroke(p, {10, 10}, 6, 0, 311.6);
        polyline(p, {{16, 3}, {16, 6}, {13, 6}});
        break;
    case LineIcon::edit:
        polyline(p, {{4, 16}, {5, 12}, {13, 4}, {16, 7}, {8, 15}}, true);
        line(p, {12, 5}, {15, 8});
        break;
    case LineIcon::chevronBack: polyline(p, {{12, 4}, {6, 10}, {12, 16}}); break;
    case LineIcon::playing:
        line(p, {4, 8}, {4, 12});
        line(p, {8, 5}, {8, 15});
        line(p, {12, 7}, {12, 13});
        line(p, {16, 9}, {16, 11});
        break;
    }
    return d;
}

// Holds only while `playing` is the last enumerator and the values run from 0 without gaps; an
// icon added after it would index past the table's end.
constexpr std::size_t iconCount = std::size_t(LineIcon::playing) + 1;

}  // namespace

const LineDrawing& lineDrawing(LineIcon icon) {
    // A static table, so the reference handed out stays valid for as long as the program runs.
    static const std::array<LineDrawing, iconCount> drawings = [] {
        std::array<LineDrawing, iconCount> all;
        for (std::size_t i = 0; i < iconCount; ++i) all[i] = drawing(LineIcon(i));
        return all;
    }();
    return drawings[std::size_t(icon)];
}

LineDrawing lineDrawing(LineIcon icon, const QRectF& rect) {
    const qreal scale = std::min(rect.width(), rect.height()) / gridSize;
    // The scaling applies to a point before the translation: for a rectangle of 40 by 40 at (4, 4)
    // the scale is 2, and grid point (10, 10) lands on (24, 24).
    const QTransform fit = QTransform::fromTranslate(rect.left(), rect.top()).scale(scale, scale);
    const LineDrawing& grid = lineDrawing(icon);
    LineDrawing fitted{fit.map(grid.strokes), {}};
    for (QPointF dot : grid.dots) fitted.dots.append(fit.map(dot));
    return fitted;
}

void paintLineIcon(QPainter& painter, LineIcon icon, const QRectF& rect, const QColor& color) {
    // The path is scaled but the painter is not, so the pen's width has to be scaled by itself:
    // 1.7 for a side of 20, 3.4 for 40.
    const qreal width = std::min(rect.width(), rect.height()) * lineWidth / gridSize;
    const LineDrawing drawing = lineDrawing(icon, rect);
    // The caller gets its pen, brush and render hints back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(drawing.strokes, pen);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (QPointF dot : drawing.dots) painter.drawEllipse(dot, width / 2, width / 2);
    painter.restore();
}

void paintCentredLineIcon(QPainter& painter, LineIcon icon, qreal size, const QRectF& area, const QColor& color) {
    // An icon of 16 in an area of 28 by 28 starts at 14 - 8 = 6 on both axes.
    paintLineIcon(painter, icon, QRectF(area.center() - QPointF(size / 2, size / 2), QSizeF(size, size)), color);
}

}  // namespace ruvel
