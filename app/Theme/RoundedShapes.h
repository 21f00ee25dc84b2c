#pragma once
// The rounded rectangles that buttons and boxes are drawn from. The design's
// continuous corners are drawn as circular ones.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace ruvel {

QPainterPath roundedRect(const QRectF& rect, qreal radius);

// A line `width` wide along the rounded rectangle, lying wholly inside it.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width = 1);

}  // namespace ruvel
