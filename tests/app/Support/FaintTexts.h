#pragma once
// Finds the texts of a render that a person cannot read: the labels, buttons,
// text fields and menus under a root whose text stands out from the colour
// around it by less than 3:1 (2:1 for a disabled one), by the contrast ratio
// of relative luminances, as a text does that kept the colours of the other
// appearance.

#include <QColor>
#include <string>
#include <vector>

class QImage;
class QWidget;

namespace ruvel::test {

// The contrast ratio of two colours (1 to 21) by their relative luminance in sRGB.
double contrastRatio(const QColor& one, const QColor& other);

// The commonest colour of the part of `control` that shows in `image`, a
// render of `root` at one pixel per logical pixel; invalid when none shows.
QColor groundOf(const QImage& image, const QWidget& root, const QWidget& control);

// A line per faint text under `root` in `image` (as above), shown ones
// only: the widget, its text, the ratio and the colours. The colour around a
// text is its area's commonest; its ink, the one there furthest from that.
std::vector<std::string> faintTexts(const QWidget& root, const QImage& image);

// The same for a window as it draws itself now, once its layouts settle.
std::vector<std::string> faintTexts(QWidget& window);

}  // namespace ruvel::test
