#include "Detail/ThemeTint.h"

#include <QEvent>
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

namespace {

// A button's line icon, painted again in each palette the button gets: a
// pixmap keeps the colour it was painted in, and the appearance may change
// while the button shows.
class ButtonIcon final : public QObject {
public:
    ButtonIcon(QPushButton& button, LineIcon icon) : QObject(&button), button_(button), icon_(icon) {
        button.installEventFilter(this);
        paint();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) paint();
        return false;
    }

private:
    void paint() {
        QPixmap image(28, 28);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintLineIcon(painter, icon_, QRectF(0, 0, 14, 14), Theme::secondaryText.of(button_));
        painter.end();
        button_.setIcon(QIcon(image));
    }

    QPushButton& button_;
    LineIcon icon_;
};

}  // namespace

void setButtonIcon(QPushButton& button, LineIcon icon) {
    new ButtonIcon(button, icon);
    button.setIconSize(QSize(14, 14));
}

}  // namespace ruvel
