#include "Support/FreshColours.h"

#include <QWidget>
#include <cstdlib>

#include "Support/Render.h"

namespace ruvel::test {

namespace {

// The control's class, object name and rank among the siblings that share both, for each level under `root`.
std::string placeOf(const QWidget& root, const QWidget& control) {
    std::string place;
    for (const QWidget* at = &control; at != &root; at = at->parentWidget()) {
        int rank = 0;
        for (const QObject* sibling : at->parentWidget()->children()) {
            if (sibling == at) break;
            if (sibling->metaObject() == at->metaObject() && sibling->objectName() == at->objectName()) ++rank;
        }
        place = "/" + std::string(at->metaObject()->className()) +
                (at->objectName().isEmpty() ? "" : "#" + at->objectName().toStdString()) + "[" +
                std::to_string(rank) + "]" + place;
    }
    return place;
}

// Two renders of one control draw the same pixels; a little leeway keeps
// antialiasing's last bit from counting.
bool alike(const QColor& one, const QColor& other) {
    if (one.isValid() != other.isValid()) return false;
    if (!one.isValid()) return true;
    return std::abs(one.red() - other.red()) <= 12 && std::abs(one.green() - other.green()) <= 12 &&
           std::abs(one.blue() - other.blue()) <= 12;
}

std::string named(const QColor& colour) { return colour.isValid() ? colour.name().toStdString() : "none"; }

}  // namespace

ControlColours controlColours(const QWidget& root, const QImage& image) {
    ControlColours colours;
    for (const QWidget* control : root.findChildren<QWidget*>()) {
        if (!shownUnder(root, *control)) continue;
        std::vector<QRect> covered;
        for (const QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (shownUnder(root, *child)) covered.push_back(shownArea(image, root, *child));
        }
        const AreaColours own = coloursOf(image, shownArea(image, root, *control), covered);
        if (own.ground.isValid()) colours.emplace(placeOf(root, *control), own);
    }
    // A view's cells and an editor's lines are no widgets of their own.
    for (const ShownText& shown : shownTexts(root, image)) {
        if (shown.name.find(" cell ") == std::string::npos) continue;
        colours.emplace(placeOf(root, *shown.control) + " " + shown.name, coloursOf(image, shown.area));
    }
    return colours;
}

ControlColours controlColours(QWidget& window) {
    settleLayouts(window);
    return controlColours(window, window.grab().toImage());
}

std::vector<std::string> unlikeFresh(const ControlColours& live, const ControlColours& fresh) {
    std::vector<std::string> unlike;
    for (const auto& [place, now] : live) {
        const auto found = fresh.find(place);
        if (found == fresh.end()) {
            unlike.push_back(place + ": not in the fresh window");
            continue;
        }
        const AreaColours& made = found->second;
        // Whether glyphs touch a control's edge is a matter of its geometry,
        // which a busy machine may not have settled yet, not of its colours.
        const bool edgesAlike = !now.edge.isValid() || !made.edge.isValid() || alike(now.edge, made.edge);
        if (alike(now.ground, made.ground) && alike(now.ink, made.ink) && edgesAlike) continue;
        unlike.push_back(place + ": ground " + named(now.ground) + ", ink " + named(now.ink) + ", edge " +
                         named(now.edge) + "; fresh: ground " + named(made.ground) + ", ink " + named(made.ink) +
                         ", edge " + named(made.edge));
    }
    return unlike;
}

}  // namespace ruvel::test
