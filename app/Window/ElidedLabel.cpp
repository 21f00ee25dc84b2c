/*
 * Paints `text_` on one line and shortens it afresh at each paint to the widget's present width,
 * so a resize leaves nothing stale; `setText` is the one place the text changes.
 */
#include "Window/ElidedLabel.h"

#include <QPainter>

#include "Theme/ThemeLabel.h"

namespace ruvel {

ElidedLabel::ElidedLabel(const QFont& font, ThemeColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFont(font);
    // Ignored lets a layout make the label narrower than sizeHint, whose width is that of the full
    // text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ElidedLabel::shown() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.of(*this));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
}

}  // namespace ruvel
