/*
 * Lists the shown widgets by their present geometry and moves the focus along that list. walk
 * flattens the widget tree depth first, with each parent's children put in order by shownChildren,
 * and focusInReadingOrder steps on to the next widget isStop accepts. The list is built anew for
 * each move, so it holds no stale widgets.
 */
#include "Views/ReadingOrder.h"

#include <QScrollArea>
#include <algorithm>
#include <vector>

namespace ruvel {

namespace {

// The children of `parent` that show with it, in reading order.
std::vector<QWidget*> shownChildren(QWidget& parent) {
    std::vector<QWidget*> children;
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisibleTo(&parent)) children.push_back(child);
    }
    std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (auto line = children.begin(); line != children.end();) {
        // The first child alone sets the line's extent: at y 10 and 20 high its bottom is 29, so a
        // child at y 29 joins the line and one at y 30 begins the next.
        const int bottom = (*line)->geometry().bottom();
        const auto end = std::find_if(line + 1, children.end(), [&](QWidget* child) { return child->y() > bottom; });
        std::stable_sort(line, end, [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        line = end;
    }
    return children;
}

// Every widget under `widget` that shows with it, in reading order.
void walk(QWidget& widget, std::vector<QWidget*>& order) {
    for (QWidget* child : shownChildren(widget)) {
        order.push_back(child);
        walk(*child, order);
    }
}

// Visibility is not asked here, since walk lists only shown widgets.
bool isStop(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isEnabled() && !widget.focusProxy();
}

}  // namespace

bool focusInReadingOrder(QWidget& window, bool next, const QWidget* from) {
    std::vector<QWidget*> order;
    walk(window, order);
    if (std::none_of(order.begin(), order.end(), [](QWidget* widget) { return isStop(*widget); })) return false;
    if (!next) std::reverse(order.begin(), order.end());
    // From the focused widget on, round to it again; from the start when the focus is elsewhere.
    const auto focused = std::find(order.begin(), order.end(), from ? from : window.focusWidget());
    // With the focus outside the list, start is the last index, so the first step wraps to index
    // 0.
    const std::size_t start = focused == order.end() ? order.size() - 1 : std::size_t(focused - order.begin());
    QWidget* stop = nullptr;
    // The last step returns to the start itself, so a sole stop is found again and stop is set
    // below.
    for (std::size_t step = 1; step <= order.size() && !stop; ++step) {
        QWidget* candidate = order[(start + step) % order.size()];
        if (isStop(*candidate)) stop = candidate;
    }
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* up = stop->parentWidget(); up && up != &window; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(stop);
    }
    return true;
}

}  // namespace ruvel
