/*
 * Sends wheel turns as the platform would and checks that a scrolled page takes them, not the
 * controls on it. expectWheelScrollsPastControls collects the visible input controls, notes their
 * values and the focus, then brings one after another into view and calls turnWheel at its centre.
 * After a turn the scroll bar must have moved, while the noted values and focus still hold.
 */
#include "Support/Wheel.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <vector>

namespace ruvel::test {

namespace {

bool takesInput(const QWidget& widget) {
    // A field inside a picker or spin box is part of that control.
    if (qobject_cast<const QLineEdit*>(&widget)) {
        const QWidget* up = widget.parentWidget();
        return !qobject_cast<const QComboBox*>(up) && !qobject_cast<const QAbstractSpinBox*>(up);
    }
    // A scroll bar is a QAbstractSlider too, but moving it is what the wheel is meant to do, so it
    // is left out.
    return qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget) ||
           (qobject_cast<const QAbstractSlider*>(&widget) && !qobject_cast<const QScrollBar*>(&widget));
}

// What the user sets in the control: its text, index or value.
QVariant valueOf(const QWidget& control) { return control.metaObject()->userProperty().read(&control); }

// Names a control in failure messages, by its accessible name if it has one and otherwise by its
// object name.
std::string nameOf(const QWidget& control) {
    const QString name = control.accessibleName().isEmpty() ? control.objectName() : control.accessibleName();
    return std::string(control.metaObject()->className()) + " \"" + name.toStdString() + "\"";
}

}  // namespace

void turnWheel(QWidget& widget, QPoint at, int notches) {
    QWidget& window = *widget.window();
    const QPoint inWindow = widget.mapTo(&window, at);
    QWidget* under = window.childAt(inWindow);
    // childAt gives null where no child lies under the point; the window itself then gets the
    // turn.
    if (!under) under = &window;
    // Qt counts wheel angles in eighths of a degree and a usual notch is 15 degrees, hence 120:
    // one notch down is -120.
    QWheelEvent turn(under->mapFrom(&window, inWindow), window.mapToGlobal(inWindow), QPoint(),
                     QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest does for the mouse: Qt offers only the platform's turns to the parents.
    QSpontaneKeyEvent::setSpontaneous(&turn);
    QApplication::instance()->notify(under, &turn);
}

int expectWheelScrollsPastControls(QScrollArea& page) {
    std::vector<QWidget*> controls;
    for (QWidget* each : page.widget()->findChildren<QWidget*>()) {
        if (each->isVisible() && takesInput(*each)) controls.push_back(each);
    }
    // Noted once, before the first turn, and compared in full after each one, so a turn that
    // changes some other control is caught as well.
    std::vector<QVariant> values;
    for (const QWidget* control : controls) values.push_back(valueOf(*control));
    QWidget* const focused = page.window()->focusWidget();
    QScrollBar& bar = *page.verticalScrollBar();
    for (QWidget* control : controls) {
        SCOPED_TRACE(nameOf(*control));
        page.ensureWidgetVisible(control, 0, 0);
        const QPoint centre = control->rect().center();
        // The turn goes to the topmost widget at the centre, which may be a part of the control,
        // such as a spin box's field. Anything else there would mean that the control was not
        // tested.
        QWidget* under = control->window()->childAt(control->mapTo(control->window(), centre));
        EXPECT_TRUE(under == control || control->isAncestorOf(under)) << "another widget lies over it";
        // Read after ensureWidgetVisible, which may move the bar itself.
        const int before = bar.value();
        // Turns down while there is room below and up at the bottom, so a page that can scroll has
        // somewhere to go: with the bar at its maximum of 300, the turn is +1.
        turnWheel(*control, centre, before < bar.maximum() ? -1 : 1);
        EXPECT_NE(bar.value(), before) << "the page did not scroll";
        EXPECT_EQ(page.window()->focusWidget(), focused) << "the wheel moved the focus";
        for (std::size_t at = 0; at < controls.size(); ++at) {
            EXPECT_EQ(valueOf(*controls[at]), values[at]) << nameOf(*controls[at]) << " changed";
        }
    }
    return int(controls.size());
}

}  // namespace ruvel::test
