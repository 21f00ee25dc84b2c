#pragma once
// A line icon in a square of `size` by `size` pixels, stroked in a theme
// colour, which follows the appearance.

#include <QWidget>

#include "Theme/LineIcon.h"
#include "Theme/Theme.h"

namespace ruvel {

class LineIconView : public QWidget {
public:
    LineIconView(LineIcon icon, qreal size, ThemeColor color, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LineIcon icon_;
    qreal size_;
    ThemeColor color_;
};

}  // namespace ruvel
