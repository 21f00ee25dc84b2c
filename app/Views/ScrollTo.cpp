/*
 * Works out the scroll bar value that centres the row, then sets it directly or animates the bar
 * towards it. Running animations are stopped first, or they would go on moving the bar away from
 * the new target.
 */
#include "Views/ScrollTo.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <algorithm>

namespace ruvel {

namespace {

constexpr int animationMilliseconds = 250;

}  // namespace

void scrollToCentre(QScrollArea& area, const QWidget& row, Scrolling scrolling) {
    QScrollBar& bar = *area.verticalScrollBar();
    // A stopped animation deletes itself.
    for (auto* running : bar.findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly)) running->stop();
    if (!area.widget()) return;
    const int centre = row.mapTo(area.widget(), QPoint(0, row.height() / 2)).y();
    // A row centred at 500 in a viewport 300 high gives 350; near either end the bar's range
    // limits it.
    const int target = std::clamp(centre - area.viewport()->height() / 2, bar.minimum(), bar.maximum());
    if (scrolling == Scrolling::atOnce) {
        bar.setValue(target);
        return;
    }
    // As a child of the bar, the animation is found by the next call.
    auto* animation = new QPropertyAnimation(&bar, "value", &bar);
    animation->setDuration(animationMilliseconds);
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ruvel
