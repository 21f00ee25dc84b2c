#pragma once
// Tab in reading order. Qt's Tab chain follows the order in which widgets
// joined their window, which views that build a part of themselves again (a
// box that comes and goes, a card made anew) leave out of step with what the
// eye reads. This order comes from where the widgets are now: the children
// of each widget in lines from the top (a child whose top lies within the
// height of a line's first child shares its line), each line from the left,
// each widget before the widgets inside it.

#include <QWidget>

namespace ruvel {

// Moves the focus in `window` to the Tab stop after its focused widget, or
// after `from` when given (before it when `next` is false), from the last
// round to the first, and scrolls the scroll areas around the stop to show
// it; false when `window` has no stop. A stop is a widget shown, enabled and
// taking the focus by Tab that hands it to no stand-in (its focus proxy).
// For a window's focusNextPrevChild.
bool focusInReadingOrder(QWidget& window, bool next, const QWidget* from = nullptr);

}  // namespace ruvel
