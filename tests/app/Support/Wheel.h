#pragma once
// The mouse wheel as the platform turns it: a spontaneous event to the widget
// under the pointer, which Qt offers up the parents until one takes it; and
// the walk that turns it over every control of a scrolled page.

#include <QPoint>

class QScrollArea;
class QWidget;

namespace ruvel::test {

// One wheel notch per unit of `notches`, up the page when positive, with the
// pointer at `at` in `widget`.
void turnWheel(QWidget& widget, QPoint at, int notches);

// Turns the wheel once over each picker, slider, spin box and text or number
// field shown in `page`, none of which holds the focus, each brought into view
// first; expects every turn to scroll the page and to leave each control's
// value and the focus as they were. Returns how many controls it turned over.
int expectWheelScrollsPastControls(QScrollArea& page);

}  // namespace ruvel::test
