/*
 * Reads the focus widget of the enclosing window and tests whether it lies at or under a widget.
 */
#include "Views/WindowFocus.h"

namespace ruvel {

QWidget* windowFocus(const QWidget& inside) { return inside.window()->focusWidget(); }

bool holdsWindowFocus(const QWidget& widget) {
    QWidget* focused = windowFocus(widget);
    return focused && (focused == &widget || widget.isAncestorOf(focused));
}

}  // namespace ruvel
