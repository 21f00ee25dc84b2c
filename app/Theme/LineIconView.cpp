/*
 * Shows one line icon in a widget of fixed size. The side is rounded up to whole pixels, 14.5 to
 * 15, while the icon is painted at its exact size in the middle.
 */
#include "Theme/LineIconView.h"

#include <QPainter>
#include <cmath>

namespace ruvel {

LineIconView::LineIconView(LineIcon icon, qreal size, ThemeColor color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(color) {
    setFixedSize(sizeHint());
}

QSize LineIconView::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void LineIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCentredLineIcon(painter, icon_, size_, rect(), color_.of(*this));
}

}  // namespace ruvel
