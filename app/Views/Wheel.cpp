#include "Views/Wheel.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace ruvel {

namespace {

bool inScrolledPage(const QWidget& control) {
    for (const QWidget* up = control.parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up)) return true;
        if (up->isWindow()) return false;
    }
    return false;
}

class WheelGate final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        const auto& control = static_cast<const QWidget&>(*watched);
        if (control.hasFocus() || !inScrolledPage(control)) return false;
        // Left untaken, the turn goes on to the parents: the page scrolls.
        event->ignore();
        return true;
    }
};

}  // namespace

void takeWheelOnlyWithFocus(QWidget& control) {
    // Qt gives a control with the wheel focus policy the focus before it
    // delivers the turn, which would let it take the turn after all.
    if (control.focusPolicy() == Qt::WheelFocus) control.setFocusPolicy(Qt::StrongFocus);
    control.installEventFilter(new WheelGate(&control));
}

}  // namespace ruvel
