/*
 * Paints a button as its text alone and measures that text in fractional metrics, so that a button
 * as wide as its size hint shows it whole.
 */
#include "Detail/PlainButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Detail/ThemeTint.h"
#include "Theme/FocusRing.h"

namespace ruvel {

PlainButton::PlainButton(const QString& text, const QFont& font, Tint tint, QWidget* parent)
    : QAbstractButton(parent), tint_(tint) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // A layout may narrow it below its text, which it then elides.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PlainButton::setTint(Tint tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

QSize PlainButton::sizeHint() const { return {textWidth(font(), text()), fontMetrics().height()}; }

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, *this, 4);
    // Looked up at each paint rather than stored, so the text follows the widget's current
    // colours.
    painter.setPen(themeColor(tint_).of(*this));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

// An advance of 40.2 gives 41; cut down to 40, the width would be too small for the text and
// `paintEvent` could elide it.
int textWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace ruvel
