#pragma once
// Finds what a view draws cut: the widgets under a root that lie partly
// outside their parent (a control under a scroll bar), that got less than
// their minimum size, or less height than their text needs at their width.
// A scroll area's content may be taller than the area (it scrolls down) and
// wider only while the area shows its horizontal scroll bar.

#include <string>
#include <vector>

class QWidget;

namespace ruvel::test {

// A line per cut widget under `root` (shown ones only), naming it by its
// class and text or object name, and where it lies against its room.
std::vector<std::string> cutWidgets(QWidget& root);

// A line per shown button under `root` narrower than its label wants: one
// whose text is drawn elided, which the minimum of a button allows.
std::vector<std::string> elidedButtons(QWidget& root);

}  // namespace ruvel::test
