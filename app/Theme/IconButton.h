#pragma once
// A square button that shows only a line icon: 28 by 28 px with the icon
// centred, a rounded square (radius 6) of `text` at 0.06 opacity behind it
// while the pointer is over it and at 0.12 while pressed (never both), ringed
// while it shows the keyboard focus. The
// caller gives the tooltip and the accessible name.

#include <QAbstractButton>

#include "Theme/LineIcon.h"
#include "Theme/Theme.h"

namespace ruvel {

class IconButton : public QAbstractButton {
public:
    IconButton(LineIcon icon, qreal iconSize, ThemeColor color, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    LineIcon icon_;
    qreal iconSize_;
    ThemeColor color_;
    bool hovered_ = false;
};

}  // namespace ruvel
