/*
 * Drives a slider with simulated mouse, key and wheel input and logs what its two callbacks
 * report. While the user moves it, edited gets the values, and editEnded then gets the final one
 * once. Values the program sets through showValue reach neither callback, and during a drag they
 * do not move the handle.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <vector>

#include "Support/SliderHandle.h"
#include "Views/EditSlider.h"

namespace ruvel {
namespace {

// A slider over 0 to 100 as the player bar's position, with every value the
// user moves it to and every end of an edit logged.
class EditSliderTest : public testing::Test {
public:
    EditSliderTest() {
        slider.setRange(0, 100);
        slider.setPageStep(10);
        slider.resize(300, 30);
        slider.edited = [this](int value) { edits.push_back(value); };
        slider.editEnded = [this](int value) { ends.push_back(value); };
        slider.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&slider));
    }

    QPoint handle() const { return test::sliderHandle(slider); }

    // Presses on the handle, moves through the given x positions at the same height and releases
    // at the last one. With an empty list it releases where it pressed, so nothing moves.
    void drag(std::vector<int> xs) {
        const QPoint from = handle();
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, from);
        for (int x : xs) QTest::mouseMove(&slider, QPoint(x, from.y()));
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier,
                            QPoint(xs.empty() ? from.x() : xs.back(), from.y()));
    }

    EditSlider slider;
    std::vector<int> edits;
    std::vector<int> ends;
};

TEST_F(EditSliderTest, EachEditOfTheUserEndsOnce) {
    struct Case {
        const char* name;
        std::function<void(EditSliderTest&)> edit;
        bool moved;
    };
    const std::vector<Case> cases{
        {"a drag ends at its release",
         [](EditSliderTest& t) {
             t.drag({150, 200, 250});
         },
         true},
        {"a click on the track",
         [](EditSliderTest& t) {
             // With the value at 20, x = 280 of 300 is far to the right of the handle, so the
             // click lands on the track.
             QTest::mouseClick(&t.slider, Qt::LeftButton, Qt::NoModifier, QPoint(280, t.handle().y()));
         },
         true},
        {"a key", [](EditSliderTest& t) { QTest::keyClick(&t.slider, Qt::Key_Right); }, true},
        {"a wheel step",
         [](EditSliderTest& t) {
             const QPointF at = t.handle();
             // An angle of 120 is one notch of a common mouse wheel, as Qt counts in eighths of a
             // degree: 15 * 8.
             QWheelEvent wheel(at, t.slider.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(&t.slider, &wheel);
         },
         true},
        {"a press on the handle that moves nothing", [](EditSliderTest& t) { t.drag({}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from 20. The logs are cleared after that, so they hold only what
        // the edit itself causes.
        slider.showValue(20);
        edits.clear();
        ends.clear();
        slider.setFocus();
        c.edit(*this);
        // A press that changes no value is no edit, so it must not report an end either.
        if (!c.moved) {
            EXPECT_TRUE(ends.empty());
            continue;
        }
        EXPECT_NE(slider.value(), 20);
        // A drag may log several edits but only one end. This stops the test on a wrong count,
        // since front() on an empty vector is undefined.
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends.front(), slider.value()) << "it ends where the slider is";
        ASSERT_FALSE(edits.empty());
        EXPECT_EQ(edits.back(), slider.value());
    }
}

TEST_F(EditSliderTest, TheProgramsValuesTellNothingAndWaitForTheDrag) {
    slider.showValue(20);
    slider.showValue(60);
    EXPECT_TRUE(edits.empty());
    EXPECT_TRUE(ends.empty());
    const QPoint from = handle();
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&slider, QPoint(from.x() + 40, from.y()));
    // sliderPosition is where the handle stands, even while the button is held and value might lag
    // behind it.
    const int dragged = slider.sliderPosition();
    slider.showValue(5);
    EXPECT_EQ(slider.sliderPosition(), dragged) << "the play head does not pull the handle from the hand";
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(from.x() + 40, from.y()));
    // The end carries the position the user dragged to, not the 5 that arrived during the drag.
    EXPECT_EQ(ends, std::vector<int>{dragged});
    // The same call that was held off during the drag takes effect after the release, and adds no
    // second end.
    slider.showValue(5);
    EXPECT_EQ(slider.value(), 5);
    EXPECT_EQ(ends.size(), 1u);
}

}  // namespace
}  // namespace ruvel
