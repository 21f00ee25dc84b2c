#pragma once
// Finds the texts of a render that a person cannot read: the labels, buttons,
// text fields, menus, plain-text editors and item views' cells under a root
// whose text stands out from the colour around it by less than 3:1 (2:1 for a
// disabled one), by the contrast ratio of relative luminances, as a text does
// that kept the colours of the other appearance.

#include <QColor>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

class QImage;
class QWidget;

namespace ruvel::test {

// The contrast ratio of two colours (1 to 21) by their relative luminance in sRGB.
double contrastRatio(const QColor& one, const QColor& other);

// Where `control` draws in `image`, a render of `root` at one pixel per
// logical pixel: without what each parent up to the root cuts off (a scroll
// area's hidden part).
QRect shownArea(const QImage& image, const QWidget& root, const QWidget& control);

// Whether `control` is shown under `root`, in the root's window.
bool shownUnder(const QWidget& root, const QWidget& control);

// The commonest colour of the part of `control` that shows in `image`, a
// render of `root`; invalid when none shows.
QColor groundOf(const QImage& image, const QWidget& root, const QWidget& control);

// A text that a control shows under a root, and where it shows in a render
// of the root. An item view's cell and a plain-text editor's page count as
// controls of their own, named by their view.
struct ShownText {
    const QWidget* control;
    std::string name;  // the control's class and object name, and a cell's row and column
    QString text;
    QRect area;
    bool enabled;
};

// Every text shown under `root` in `image`, a render of it, in the widgets' order.
std::vector<ShownText> shownTexts(const QWidget& root, const QImage& image);

// The colours of a text's area: its ground is the commonest colour; its ink,
// the colour furthest from the ground among the pixels that stand apart from
// the area's edge (the glyphs, not a frame or border drawn around them); its
// edge, the same among the pixels joined to the edge (a frame, a border,
// whatever of the parent shows at rounded corners). Ink or edge is invalid
// when no such pixel shows; all three are, when no pixel is left. The pixels
// of `covered` (as the children drawn over a widget) are left out.
struct AreaColours {
    QColor ground;
    QColor ink;
    QColor edge;
};
AreaColours coloursOf(const QImage& image, const QRect& area, const std::vector<QRect>& covered = {});

// A line per faint text under `root` in `image` (as above): the control, its
// text, the ratio and the colours. A text whose glyphs all touch its area's
// edge takes its ink from the edge.
std::vector<std::string> faintTexts(const QWidget& root, const QImage& image);

// The same for a window as it draws itself now, once its layouts settle.
std::vector<std::string> faintTexts(QWidget& window);

}  // namespace ruvel::test
