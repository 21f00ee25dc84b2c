#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "Support/RunUntil.h"
#include "Views/FitChoice.h"
#include "Views/ScrollTo.h"

namespace ruvel {
namespace {

using test::runUntil;

// Three labels side by side, or stacked.
QWidget* arrangement(bool wide) {
    auto* widget = new QWidget;
    QBoxLayout* layout = wide ? static_cast<QBoxLayout*>(new QHBoxLayout(widget)) : new QVBoxLayout(widget);
    for (const char* text : {"Transcribe again", "Show in Folder", "Move to Trash"})
        layout->addWidget(new QLabel(text));
    return widget;
}

TEST(FitChoiceTest, ShowsTheFirstArrangementThatFitsTheWidth) {
    QWidget* wide = arrangement(true);
    QWidget* narrow = arrangement(false);
    FitChoice choice({wide, narrow});
    const int needed = wide->sizeHint().width();
    ASSERT_GT(needed, narrow->sizeHint().width());
    EXPECT_EQ(choice.sizeHint(), wide->sizeHint()) << "it asks for the first one's size";
    choice.show();
    struct Step {
        int width;
        QWidget* chosen;
    };
    for (const Step& step : {Step{needed + 40, wide}, Step{needed, wide}, Step{needed - 1, narrow},
                             Step{needed / 3, narrow}, Step{needed, wide}}) {
        SCOPED_TRACE(step.width);
        choice.resize(step.width, choice.heightForWidth(step.width));
        EXPECT_EQ(choice.chosen(), step.chosen);
        EXPECT_TRUE(step.chosen->isVisible());
        EXPECT_FALSE((step.chosen == wide ? narrow : wide)->isVisible());
        EXPECT_EQ(step.chosen->geometry(), choice.rect());
        EXPECT_EQ(choice.heightForWidth(step.width), step.chosen->sizeHint().height());
    }
}

TEST(FitChoiceTest, AParentLayoutGivesItTheHeightOfTheOneThatFits) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* wide = arrangement(true);
    QWidget* narrow = arrangement(false);
    auto* choice = new FitChoice({wide, narrow});
    layout->addWidget(choice);
    layout->addStretch();
    window.resize(wide->sizeHint().width() + 60, 400);
    window.show();
    ASSERT_TRUE(runUntil([&] { return choice->chosen() == wide; }));
    const int wideHeight = choice->height();
    window.resize(narrow->sizeHint().width() + 30, 400);
    ASSERT_TRUE(runUntil([&] { return choice->chosen() == narrow && choice->height() > wideHeight; }));
    EXPECT_GE(choice->height(), narrow->sizeHint().height());
}

// A list of rows in a scroll area, as the transcript list follows the play head.
class ScrollToTest : public testing::Test {
protected:
    ScrollToTest() {
        auto* list = new QWidget;
        auto* layout = new QVBoxLayout(list);
        for (int i = 0; i < 60; ++i) {
            auto* row = new QLabel(QString("Turn %1").arg(i));
            row->setFixedHeight(30);
            layout->addWidget(row);
            rows.push_back(row);
        }
        area.setWidget(list);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    }

    // Where a row's centre sits, from the viewport's centre.
    int offCentre(const QWidget& row) const {
        return row.mapTo(area.viewport(), QPoint(0, row.height() / 2)).y() - area.viewport()->height() / 2;
    }

    QScrollArea area;
    std::vector<QLabel*> rows;
};

TEST_F(ScrollToTest, PutsARowAtTheCentreAsFarAsTheContentAllows) {
    QScrollBar& bar = *area.verticalScrollBar();
    scrollToCentre(area, *rows[30], Scrolling::atOnce);
    EXPECT_LE(std::abs(offCentre(*rows[30])), 1);
    scrollToCentre(area, *rows[1], Scrolling::atOnce);
    EXPECT_EQ(bar.value(), bar.minimum()) << "the first rows cannot reach the centre";
    scrollToCentre(area, *rows[59], Scrolling::atOnce);
    EXPECT_EQ(bar.value(), bar.maximum());
}

TEST_F(ScrollToTest, AnAnimatedScrollArrivesAndALaterOneReplacesIt) {
    scrollToCentre(area, *rows[40], Scrolling::animated);
    EXPECT_GT(std::abs(offCentre(*rows[40])), 1) << "not at once";
    scrollToCentre(area, *rows[20], Scrolling::animated);
    ASSERT_TRUE(runUntil([&] { return std::abs(offCentre(*rows[20])) <= 1; }));
    QTest::qWait(300);
    EXPECT_LE(std::abs(offCentre(*rows[20])), 1) << "the first animation no longer pulls";
    scrollToCentre(area, *rows[10], Scrolling::animated);
    scrollToCentre(area, *rows[25], Scrolling::atOnce);
    QTest::qWait(300);
    EXPECT_LE(std::abs(offCentre(*rows[25])), 1) << "a scroll at once stops the animation";
}

}  // namespace
}  // namespace ruvel
