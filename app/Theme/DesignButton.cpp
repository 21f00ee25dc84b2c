/*
 * Paints a push button into an image of its own and then puts that image on the widget in one
 * step. The size hints use the same padding, icon spacing and height as the painting, so both
 * agree on the room a label gets. Painting goes from back to front: shadow, fill, icon and label,
 * border, focus ring, pressed shade.
 */
#include "Theme/DesignButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Theme/FocusRing.h"
#include "Theme/RoundedShapes.h"
#include "Theme/Theme.h"

namespace ruvel {

namespace {

constexpr int buttonHeight = 28;
constexpr qreal padding = 12;
constexpr qreal buttonRadius = 6;
constexpr qreal iconSpacing = 6;

}  // namespace

DesignButton::DesignButton(const QString& text, bool primary, bool fullWidth, QWidget* parent)
    : QPushButton(text, parent), primary_(primary) {
    setFont(Theme::body());
    // Maximum makes sizeHint the upper bound, while a layout may still shrink the button down to
    // minimumSizeHint.
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize DesignButton::sizeHint() const {
    qreal label = QFontMetricsF(font()).horizontalAdvance(text());
    if (!icon().isNull()) label += iconSize().width() + iconSpacing;
    // Rounded up, so that no fraction of the label is lost: a label 50.3 wide gives 74.3 and so
    // 75.
    return {int(std::ceil(label + 2 * padding)), buttonHeight};
}

QSize DesignButton::minimumSizeHint() const {
    const qreal ellipsis = QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"));
    return {int(std::ceil(ellipsis + 2 * padding)), buttonHeight};
}

void DesignButton::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = schemeOf(palette());
    // Drawn whole first, so that a disabled button fades as one layer and its
    // border does not show through its fill.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels and then told the ratio, so that painting goes on in widget
    // coordinates: 100 by 28 at a ratio of 1.5 makes an image of 150 by 42.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // This painter has to end before the image is drawn on the widget, hence the block around
        // it.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(rect());
        const QPainterPath rounded = roundedRect(shape, buttonRadius);
        painter.fillPath(rounded.translated(0, 1), QColor::fromRgbF(0, 0, 0, 0.05f));  // the shadow
        painter.fillPath(rounded, (primary_ ? Theme::accent : Theme::controlBackground).in(scheme));
        painter.setFont(font());
        painter.setPen((primary_ ? Theme::onAccent : Theme::text).in(scheme));
        QRectF label = shape.adjusted(padding, 0, -padding, 0);
        if (!icon().isNull()) {
            // The icon and the label centred together, the label elided first.
            const QSizeF mark = iconSize();
            // In a button 100 wide the label area is 76; an icon of 16 leaves room for 54. A text
            // of 40 then puts the icon at 50 - 62 / 2 = 19 and the text at 41.
            const qreal room = std::max<qreal>(0, label.width() - mark.width() - iconSpacing);
            const qreal textWidth = std::min(QFontMetricsF(font()).horizontalAdvance(text()), room);
            const qreal left = label.center().x() - (mark.width() + iconSpacing + textWidth) / 2;
            icon().paint(&painter, QRectF(QPointF(left, label.center().y() - mark.height() / 2), mark).toRect());
            // The extra pixel makes up for the cut to a whole number when eliding: 40.6 would
            // become 40 and elide a text that fits.
            label = QRectF(left + mark.width() + iconSpacing, label.top(), textWidth + 1, label.height());
        }
        painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(label.width())));
        strokeInside(painter, shape, buttonRadius, (primary_ ? Theme::accent : Theme::controlBorder).in(scheme));
        if (showsFocus(*this)) paintFocusRing(painter, shape, buttonRadius, scheme);
        if (isDown()) painter.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.08f));
    }
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1 : 0.45);
    painter.drawImage(QPointF(0, 0), layer);
}

}  // namespace ruvel
