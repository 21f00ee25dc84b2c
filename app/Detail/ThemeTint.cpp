#include "Detail/ThemeTint.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace ruvel {

ThemeColor themeColor(Tint tint) {
    switch (tint) {
    case Tint::text: return Theme::text;
    case Tint::secondaryText: return Theme::secondaryText;
    case Tint::accent: return Theme::accent;
    case Tint::border: return Theme::border;
    case Tint::success: return Theme::success;
    case Tint::danger: return Theme::danger;
    }
    return Theme::text;
}

QFont textFont(double pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // A point is 1/72 inch, and the design's pixel is a logical one.
    const QScreen* screen = QGuiApplication::primaryScreen();
    font.setPointSizeF(pixels * 72.0 / (screen ? screen->logicalDotsPerInchY() : 96.0));
    font.setWeight(weight);
    return font;
}

void setButtonIcon(QPushButton& button, LineIcon icon) {
    QPixmap image(28, 28);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLineIcon(painter, icon, QRectF(0, 0, 14, 14), Theme::secondaryText.of(button));
    painter.end();
    button.setIcon(QIcon(image));
    button.setIconSize(QSize(14, 14));
}

}  // namespace ruvel
