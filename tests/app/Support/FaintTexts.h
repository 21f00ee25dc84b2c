#pragma once
// Finds the texts of a render that a person cannot read: the labels, buttons
// and menus under a root whose text stands out from the colour around it by
// less than 3:1 (the contrast ratio of relative luminances), as a text does
// that kept the colour of the other appearance.

#include <string>
#include <vector>

class QImage;
class QWidget;

namespace ruvel::test {

// A line per faint text under `root` (shown and enabled ones only) in
// `image`, a render of `root` at one pixel per logical pixel: the widget, the
// ratio and the colours. The colour around a text is its area's commonest;
// its ink, the one there furthest from that.
std::vector<std::string> faintTexts(QWidget& root, const QImage& image);

}  // namespace ruvel::test
