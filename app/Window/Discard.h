#pragma once
// Takes a widget off the screen and out of its parent at once, and deletes
// it on a later turn of the event loop: it may be handling the click that
// replaced it.

#include <QWidget>

namespace ruvel {

inline void discard(QWidget& widget) {
    widget.hide();
    widget.setParent(nullptr);
    widget.deleteLater();
}

}  // namespace ruvel
