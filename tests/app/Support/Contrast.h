#pragma once
// Whether the texts of a window stand out from what they stand on, read from
// the window's pixels: a control that kept the colours of another scheme
// draws its text in nearly the colour of its ground.

#include <QColor>
#include <string>
#include <vector>

class QImage;
class QWidget;

namespace ruvel::test {

// The contrast ratio of two colours (1 to 21) by their relative luminance in sRGB.
double contrastRatio(const QColor& one, const QColor& other);

// The most frequent colour of the part of `control` that shows in `grab`,
// an image of `window` at one pixel per logical pixel; invalid when none shows.
QColor groundOf(const QImage& grab, const QWidget& window, const QWidget& control);

// One line for each visible button, label, text field and combo box of
// `window` with a text whose pixels contrast with its ground by less than 3
// (2 for a disabled control): its class, name, text and colours. Empty when
// every text reads.
std::vector<std::string> faintTexts(QWidget& window);

}  // namespace ruvel::test
