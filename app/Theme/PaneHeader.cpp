/*
 * Lays the title and the optional trailing widget in one row and paints the bottom rule itself.
 */
#include "Theme/PaneHeader.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Theme/Theme.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

PaneHeader::PaneHeader(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(8);
    layout->addWidget(new ThemeLabel(title, Theme::title(), Theme::text), 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes the trailing widget to the far edge.
    layout->addItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
}

void PaneHeader::paintEvent(QPaintEvent*) {
    // The last pixel row: at a height of 56 the rule covers y = 55.
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), Theme::border.of(*this));
}

}  // namespace ruvel
