/*
 * Paints a circle that fills the widget's fixed square. The setters only store a value and ask for
 * a repaint, and paintEvent reads both values.
 */
#include "Panel/Dot.h"

#include <QPainter>

namespace ruvel {
namespace {

constexpr int side = 8;

}  // namespace

Dot::Dot(ThemeColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(side, side); }

void Dot::setColor(ThemeColor color) {
    // An unchanged colour asks for no repaint, so a caller may set it on every rebuild.
    if (color == color_) return;
    color_ = color;
    update();
}

void Dot::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_.of(*this));
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace ruvel
