#pragma once
// Tells the controls of a window that do not draw as the same controls do in
// a window made anew: after the appearance changes while a window shows, each
// of its controls must draw in the colours that a fresh one draws in. Each
// shown widget is judged by the pixels it draws itself (not those of the
// children over it), each text of an item view's cell or an editor's page as
// well, by its ground, ink and edge (FaintTexts.h).

#include <QImage>
#include <map>
#include <string>
#include <vector>

#include "Support/FaintTexts.h"

class QWidget;

namespace ruvel::test {

// The colours of every shown widget and text under `root`, drawn in `image`
// (a render of the root), by the control's place in the widget tree: its
// class, object name and rank among like siblings at each level.
using ControlColours = std::map<std::string, AreaColours>;
ControlColours controlColours(const QWidget& root, const QImage& image);

// The same for a window as it draws itself now, once its layouts settle.
ControlColours controlColours(QWidget& window);

// A line per control of `live` whose ground or ink differs from those of the
// control at its place in `fresh`, or its edge where both have one, or that
// `fresh` lacks.
std::vector<std::string> unlikeFresh(const ControlColours& live, const ControlColours& fresh);

}  // namespace ruvel::test
