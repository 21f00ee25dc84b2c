#pragma once
// Scrolls a scroll area so that one of its rows sits at the vertical centre
// of the view, as far as the content allows; at once or with a short
// animation, which a later scroll of the same area replaces.

#include <QScrollArea>
#include <QWidget>

namespace ruvel {

enum class Scrolling { atOnce, animated };

void scrollToCentre(QScrollArea& area, const QWidget& row, Scrolling scrolling);

}  // namespace ruvel
