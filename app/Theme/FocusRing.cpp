/*
 * Decides whether a control shows the keyboard focus and strokes the ring's two bands. The
 * overload for a widget asks showsFocus itself; the one for a shape paints unconditionally.
 */
#include "Theme/FocusRing.h"

#include <QWidget>
#include <algorithm>

#include "Theme/RoundedShapes.h"

namespace ruvel {

namespace {

constexpr qreal band = 2;

}  // namespace

bool showsFocus(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius, ColorScheme scheme) {
    strokeInside(painter, shape, radius, Theme::accent.in(scheme), band);
    // The inner band's radius shrinks with its inset, so the corners stay concentric: 6 becomes 4,
    // and a radius below 2 becomes 0.
    strokeInside(painter, shape.adjusted(band, band, -band, -band), std::max<qreal>(0, radius - band),
                 Theme::background.in(scheme));
}

void paintFocusRing(QPainter& painter, const QWidget& widget, qreal radius) {
    if (showsFocus(widget)) paintFocusRing(painter, QRectF(widget.rect()), radius, schemeOf(widget.palette()));
}

}  // namespace ruvel
