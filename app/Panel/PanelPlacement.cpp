#include "Panel/PanelPlacement.h"

#include <algorithm>
#include <array>

namespace ruvel {

namespace {

enum class Edge { top, bottom, left, right };

// The nearest edge; on a tie the top or bottom edge, where trays mostly are.
Edge trayEdge(const QRect& icon, const QRect& available) {
    const std::array<std::pair<int, Edge>, 4> distances{{
        {icon.top() - available.top(), Edge::top},
        {available.bottom() - icon.bottom(), Edge::bottom},
        {icon.left() - available.left(), Edge::left},
        {available.right() - icon.right(), Edge::right},
    }};
    return std::min_element(distances.begin(), distances.end(),
                            [](const auto& a, const auto& b) { return a.first < b.first; })
        ->second;
}

// `start` moved just enough to put [start, start + length) inside [low, high]; at `low` when it cannot fit.
int inside(int start, int length, int low, int high) { return std::max(low, std::min(start, high + 1 - length)); }

}  // namespace

QPoint panelPlace(const QRect& icon, QPoint click, QSize panel, const QRect& available) {
    const QRect anchor = icon.isEmpty() ? QRect(click, QSize(1, 1)) : icon;
    QPoint place;
    switch (trayEdge(anchor, available)) {
    case Edge::top: place = {anchor.left(), anchor.bottom() + 1}; break;
    case Edge::bottom: place = {anchor.left(), anchor.top() - panel.height()}; break;
    case Edge::left: place = {anchor.right() + 1, anchor.top()}; break;
    case Edge::right: place = {anchor.left() - panel.width(), anchor.top()}; break;
    }
    return {inside(place.x(), panel.width(), available.left(), available.right()),
            inside(place.y(), panel.height(), available.top(), available.bottom())};
}

}  // namespace ruvel
