#pragma once
// The icons the program draws itself: line drawings on a grid of 20 by 20
// units (origin top-left, y down), stroked with round caps and joins in one
// colour, never filled. A stroke of no length (the first bar of `recordings`)
// is a dot: a QPainterPath drops a line to the point it starts from, and Qt
// strokes nothing of no length even with round caps, so a drawing keeps its
// dots apart and paintLineIcon fills them as circles of the line's width.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace ruvel {

enum class LineIcon {
    overview,
    recordings,
    settings,
    diagnostics,
    check,
    cross,
    folder,
    refresh,
    warning,
    info,
    window,
    power,
    removeRow,
    play,
    pause,
    back,
    forward,
    edit,
    chevronBack,
    playing,
};

struct LineDrawing {
    QPainterPath strokes;
    QList<QPointF> dots;
};

// The drawing in grid units.
const LineDrawing& lineDrawing(LineIcon icon);

// The drawing scaled by the smaller side of `rect` / 20, the grid's origin on
// the rectangle's top-left corner: not centred in a rectangle that is not square.
LineDrawing lineDrawing(LineIcon icon, const QRectF& rect);

// Strokes the fitted drawing in `color`, 1.7 grid units wide.
void paintLineIcon(QPainter& painter, LineIcon icon, const QRectF& rect, const QColor& color);

// The same in a square of `size` centred in `area`, as the icon views draw it.
void paintCentredLineIcon(QPainter& painter, LineIcon icon, qreal size, const QRectF& area, const QColor& color);

}  // namespace ruvel
