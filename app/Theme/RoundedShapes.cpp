/*
 * Builds rounded rectangles and strokes them, leaving the painter's state as it was.
 */
#include "Theme/RoundedShapes.h"

#include <QPainter>
#include <QPen>

namespace ruvel {

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width) {
    const qreal half = width / 2;
    painter.save();
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles its path: radius 8 at width 1 is drawn 0.5 in with radius 7.5.
    painter.drawPath(roundedRect(rect.adjusted(half, half, -half, -half), radius - half));
    painter.restore();
}

}  // namespace ruvel
