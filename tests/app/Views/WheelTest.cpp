/*
 * Turns the mouse wheel over a slider and a menu and checks who takes it: the control or the page
 * around it. The fixture puts both controls into a scrolled page, and two tests compare the page's
 * scroll bar and the controls' values with and without the focus. The last test uses a slider of
 * its own with no page around it, where the wheel works without the focus.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "Support/SliderHandle.h"
#include "Support/Wheel.h"
#include "Views/EditSlider.h"
#include "Views/Wheel.h"

namespace ruvel {
namespace {

// A page taller than its view with a slider and a menu in it, the menu put
// under the wheel's rule by hand as the panes do with theirs.
class WheelTest : public testing::Test {
protected:
    // The window is held by value and the others by pointer: SetUp puts them into its widget tree,
    // which then deletes them.
    QWidget window;
    QScrollArea* page = new QScrollArea;
    EditSlider* slider = new EditSlider;
    QComboBox* menu = new QComboBox;

    void SetUp() override {
        slider->setRange(0, 100);
        slider->setValue(50);
        slider->setAccessibleName("Position");
        menu->addItems({"Scribe v3", "Scribe v2 Medical", "Scribe v1"});
        menu->setAccessibleName("Model");
        // Only the menu needs this call; the slider gets none here, so what it does with the wheel
        // is its own behavior.
        takeWheelOnlyWithFocus(*menu);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // With 400 pixels above the controls in a window 300 high, they start out of view, and the
        // 800 below leave the page room to scroll past them.
        column->addSpacing(400);
        column->addWidget(slider);
        column->addWidget(menu);
        column->addSpacing(800);
        page->setWidget(content);
        page->setWidgetResizable(true);
        (new QVBoxLayout(&window))->addWidget(page);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        // Waits for an active window, not just a visible one, because a widget gets the keyboard
        // focus only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(WheelTest, UnfocusedControlsLetThePageScroll) {
    // The two controls passed are the slider and the menu; their values must still be those of
    // SetUp.
    EXPECT_EQ(test::expectWheelScrollsPastControls(*page), 2);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(menu->currentIndex(), 0);
}

TEST_F(WheelTest, AFocusedControlTakesTheWheelAndThePageStays) {
    QScrollBar& bar = *page->verticalScrollBar();
    for (QWidget* control : std::initializer_list<QWidget*>{slider, menu}) {
        SCOPED_TRACE(control->accessibleName().toStdString());
        control->setFocus(Qt::TabFocusReason);
        page->ensureWidgetVisible(control);
        // Read after the control was scrolled into view, so that this movement is not taken for
        // one made by the wheel.
        const int scrolled = bar.value();
        test::turnWheel(*control, control->rect().center(), -1);
        EXPECT_EQ(bar.value(), scrolled);
    }
    // The slider's step is left open, while one notch down moves the menu from entry 0 to entry 1.
    EXPECT_NE(slider->value(), 50);
    EXPECT_EQ(menu->currentIndex(), 1);
}

TEST(Wheel, OutsideAScrolledPageAControlTakesTheWheelWithoutTheFocus) {
    EditSlider slider;
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.resize(300, 30);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    // A slider shown as a window of its own may have been given the focus, which would hide what
    // is tested here.
    slider.clearFocus();
    test::turnWheel(slider, test::sliderHandle(slider), 1);
    EXPECT_NE(slider.value(), 50);
}

}  // namespace
}  // namespace ruvel
