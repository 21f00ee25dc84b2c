#include "Theme/BorderedBox.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Theme/RoundedShapes.h"

namespace ruvel {

namespace {

constexpr qreal boxRadius = 10;

}  // namespace

BorderedBox::BorderedBox(QMargins padding, ThemeColor fill, ThemeColor stroke, QWidget* content, QWidget* parent)
    : QWidget(parent), fill_(fill), stroke_(stroke) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    // Without an alignment a content that does not grow keeps its own width at the leading edge.
    layout->addWidget(content);
}

void BorderedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    painter.fillPath(roundedRect(shape, boxRadius), fill_.of(*this));
    strokeInside(painter, shape, boxRadius, stroke_.of(*this));
}

}  // namespace ruvel
