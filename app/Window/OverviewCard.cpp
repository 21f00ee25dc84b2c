/*
 * Sets up the card's stack, closes it with an optional button row and paints the rounded ground
 * behind it; add all content before `finish`, as later items would land below the stretch and the
 * buttons.
 */
#include "Window/OverviewCard.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Theme/RoundedShapes.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

constexpr int padding = 16;
constexpr int spacing = 8;
constexpr qreal radius = 10;

}  // namespace

OverviewCard::OverviewCard(QWidget* parent) : QWidget(parent), content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(padding, padding, padding, padding);
    content_->setSpacing(spacing);
}

void OverviewCard::finish(const std::vector<QWidget*>& buttons) {
    content_->addStretch(1);
    if (buttons.empty()) return;
    auto* row = new QHBoxLayout;
    // This adds to the stack's own spacing, so at least 8 + 8 = 16 px part the buttons from the
    // content.
    row->setContentsMargins(0, spacing, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* button : buttons) row->addWidget(button);
    row->addStretch(1);
    content_->addLayout(row);
}

void OverviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    painter.fillPath(roundedRect(shape, radius), Theme::background.of(*this));
    strokeInside(painter, shape, radius, Theme::border.of(*this));
}

}  // namespace ruvel
