/*
 * Moves the keyboard focus along an ordered list of controls. keep moves it on when the focused
 * one can no longer hold it, and the event filter moves it back when an earlier one returns; both
 * go through place, which records the target in placed_. The focusChanged handler clears that
 * record once the focus leaves the target, and the filter then does nothing.
 */
#include "Views/FocusPlace.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

namespace ruvel {

namespace {

// isVisible also asks that the parents are shown.
bool takesFocus(const QWidget& control) { return control.isVisible() && control.isEnabled(); }

}  // namespace

FocusPlace::FocusPlace(QWidget& scope, std::vector<QWidget*> controls)
    : QObject(&scope), scope_(scope), controls_(std::move(controls)) {
    for (QWidget* control : controls_) control->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old && old == placed_) placed_ = nullptr;
    });
}

bool FocusPlace::keep() {
    QWidget* focused = QApplication::focusWidget();
    const bool ours = std::find(controls_.begin(), controls_.end(), focused) != controls_.end();
    if (!ours || takesFocus(*focused)) return false;
    QWidget* next = firstShown();
    place(next ? *next : scope_);
    return true;
}

const QWidget* FocusPlace::resting() const {
    return placed_ == &scope_ && QApplication::focusWidget() == &scope_ ? controls_.front() : nullptr;
}

bool FocusPlace::eventFilter(QObject*, QEvent* event) {
    // A control of the place that comes back, enabled or shown.
    if ((event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) && placed_ &&
        QApplication::focusWidget() == placed_) {
        QWidget* first = firstShown();
        // With the focus put on the third control, the second takes it on coming back, and the
        // first later takes it from the second.
        if (first && first != placed_) place(*first);
    }
    return false;
}

QWidget* FocusPlace::firstShown() const {
    const auto found =
        std::find_if(controls_.begin(), controls_.end(), [](const QWidget* control) { return takesFocus(*control); });
    return found == controls_.end() ? nullptr : *found;
}

void FocusPlace::place(QWidget& target) {
    target.setFocus(Qt::OtherFocusReason);
    // Back on the control itself, the place is whole again.
    placed_ = &target == controls_.front() ? nullptr : &target;
}

}  // namespace ruvel
