#pragma once
// Offscreen renders of widgets for tests that check what a view draws, pixel
// by pixel, and for renders a person looks at.

#include <QColor>
#include <QImage>
#include <QRect>
#include <string>

class QWidget;

namespace ruvel::test {

// Runs the layout passes of the widget and of every widget under it, parents
// first: a change (a label's new text) only asks for a pass, which the event
// loop runs later, so a render or a grab straight after the change would draw
// the old places.
void settleLayouts(QWidget& widget);

// The widget and its children as drawn over `background`, at one image pixel
// per logical pixel, after the layouts have placed the children.
QImage render(QWidget& widget, const QColor& background);

// The smallest rectangle holding every pixel that differs from `background`
// (null when none does).
QRect inkBounds(const QImage& image, const QColor& background);

// Saves a render a person looks at into the test program's build folder and
// says where; false when it cannot be written.
bool saveRender(const QImage& image, const std::string& file);

// `light` and `dark` side by side on grey, 10 px apart.
QImage sideBySide(const QImage& light, const QImage& dark);

}  // namespace ruvel::test
