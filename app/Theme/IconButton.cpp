/*
 * Paints a line icon over an optional square that shows hovering or pressing. The enter and leave
 * events keep the hover flag, ask for a repaint and go on to the base class.
 */
#include "Theme/IconButton.h"

#include <QPainter>

#include "Theme/FocusRing.h"
#include "Theme/RoundedShapes.h"

namespace ruvel {

IconButton::IconButton(LineIcon icon, qreal iconSize, ThemeColor color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), iconSize_(iconSize), color_(color) {
    // During construction this calls IconButton's own sizeHint, so an override in a subclass does
    // not change the fixed size.
    setFixedSize(sizeHint());
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing is tested first, since the pointer is usually over a pressed button too.
    const qreal opacity = isDown() ? 0.12 : hovered_ ? 0.06 : 0;
    if (opacity > 0) {
        QColor fill = Theme::text.of(*this);
        fill.setAlphaF(float(opacity));
        painter.fillPath(roundedRect(rect(), 6), fill);
    }
    paintFocusRing(painter, *this, 6);
    paintCentredLineIcon(painter, icon_, iconSize_, rect(), color_.of(*this));
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace ruvel
