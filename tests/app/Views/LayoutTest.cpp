/*
 * Checks where layouts put real widgets at given widths, and how a scroll area brings a row to its
 * centre. The layout tests resize a widget to a width and to the height that `heightForWidth`
 * gives for it, then compare geometries, with steps one pixel apart around the switch from one
 * arrangement to the other. Where fonts decide a size, the expected value comes from the widgets'
 * own hints. The scroll tests measure a row's distance from the viewport's centre, either right
 * after the call or once the event loop has let an animation run.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "Support/RunUntil.h"
#include "Views/BesideOrOver.h"
#include "Views/FitChoice.h"
#include "Views/ScrollTo.h"

namespace ruvel {
namespace {

using test::runUntil;

// Three labels side by side, or stacked.
QWidget* arrangement(bool wide) {
    auto* widget = new QWidget;
    // The cast gives the conditional a common type, since the two layout pointers do not convert
    // to one another.
    QBoxLayout* layout = wide ? static_cast<QBoxLayout*>(new QHBoxLayout(widget)) : new QVBoxLayout(widget);
    for (const char* text : {"Transcribe again", "Show in Folder", "Move to Trash"})
        layout->addWidget(new QLabel(text));
    return widget;
}

// A text keeps its place beside the controls while it has its room there
// (its widest line, at most 140 px), and stands over them in a narrower
// row; the row takes the height its arrangement needs at its width, and
// nothing overlaps or leaves the row.
TEST(BesideOrOverTest, TheTextStandsOverTheControlsOnlyWhereItLacksItsRoomBeside) {
    QWidget row;
    auto* text = new QWidget;
    auto* lines = new QVBoxLayout(text);
    lines->setContentsMargins(0, 0, 0, 0);
    for (const char* line : {"Speech-to-text model", "The saved model is not in the list of this provider"}) {
        auto* label = new QLabel(line);
        // Wrapping makes the text's height depend on its width, which is what `heightForWidth` has
        // to follow.
        label->setWordWrap(true);
        lines->addWidget(label);
    }
    auto* controls = new QWidget;
    controls->setMinimumWidth(200);
    controls->setFixedHeight(28);
    auto* layout = new BesideOrOver(row, text, controls, {16, 8});
    layout->setContentsMargins(14, 10, 14, 10);
    row.show();
    // The margins, the text's 140, the gap of 16 and the controls' 200 add up to 384, the least
    // width for standing side by side. At 383 the text must stand over the controls.
    const int beside = 14 + 140 + 16 + 200 + 14;
    struct Step {
        int width;
        bool over;
    };
    for (const Step& step : {Step{640, false}, Step{beside, false}, Step{beside - 1, true}, Step{240, true}}) {
        SCOPED_TRACE(step.width);
        row.resize(step.width, layout->heightForWidth(step.width));
        // Lays out at once, so that the geometries can be read without waiting for the event loop.
        layout->activate();
        const QRect words = text->geometry();
        const QRect place = controls->geometry();
        EXPECT_EQ(place.top() > words.bottom(), step.over);
        EXPECT_FALSE(words.intersects(place));
        // Contains the union of both parts, so neither may reach into the margins.
        EXPECT_TRUE(row.rect().marginsRemoved({14, 10, 14, 10}).contains(words | place));
        EXPECT_GE(words.height(), text->heightForWidth(words.width())) << "the text is cut";
        if (step.over) {
            EXPECT_EQ(place.left(), 14) << "the controls start at the leading edge";
            EXPECT_EQ(words.width(), step.width - 28);
        } else {
            // `QRect::right()` is the last column inside, one less than left plus width. With a
            // margin of 14 in a row 640 wide it is 625, hence the 15.
            EXPECT_EQ(place.right(), step.width - 15) << "the controls end at the trailing edge";
            EXPECT_EQ(place.width(), 200);
        }
    }
    // The minimum is 228, not the 384 needed side by side. Otherwise a parent layout could not
    // make the row narrow enough to stack.
    EXPECT_EQ(layout->minimumSize().width(), 14 + 200 + 14) << "it asks for no more than the wider minimum";
}

// A part whose widget goes, deleted or taken out of the layout, leaves the
// other alone across the row, at the height it needs there; with none left
// the row needs no room.
TEST(BesideOrOverTest, APartThatGoesLeavesTheOtherAloneAcrossTheRow) {
    enum class Part { text, controls };
    struct Case {
        const char* name;
        Part gone;
        bool deleted;
    };
    for (const Case& c : {Case{"text deleted", Part::text, true}, Case{"controls deleted", Part::controls, true},
                          Case{"text removed", Part::text, false}, Case{"controls removed", Part::controls, false}}) {
        SCOPED_TRACE(c.name);
        QWidget row;
        auto* text = new QLabel("The saved model is not in the list of this provider");
        text->setWordWrap(true);
        auto* controls = new QWidget;
        controls->setMinimumWidth(200);
        controls->setFixedHeight(28);
        auto* layout = new BesideOrOver(row, text, controls, {16, 8});
        layout->setContentsMargins(14, 10, 14, 10);
        row.resize(640, layout->heightForWidth(640));
        row.show();
        layout->activate();

        QWidget* gone = c.gone == Part::text ? static_cast<QWidget*>(text) : controls;
        QWidget* kept = c.gone == Part::text ? static_cast<QWidget*>(controls) : text;
        if (c.deleted) {
            delete gone;
        } else {
            layout->removeWidget(gone);
            // Taking a widget out of a layout neither hides nor deletes it; it stays a child of
            // the row.
            gone->hide();
        }
        // The next pass, which read past the parts left, and the row's new least size with it.
        layout->activate();
        ASSERT_EQ(layout->count(), 1);
        EXPECT_EQ(layout->itemAt(0)->widget(), kept);
        EXPECT_EQ(layout->itemAt(1), nullptr);
        const int height = layout->heightForWidth(300);
        // The margins leave 272 of the 300 px to the part that is left. Controls give 10 + 28 + 10
        // = 48; the text gives whatever height it wraps to at 272.
        EXPECT_EQ(height, 10 + (kept == text ? text->heightForWidth(300 - 28) : 28) + 10);
        row.resize(300, height);
        layout->activate();
        EXPECT_EQ(kept->geometry(), QRect(14, 10, 300 - 28, height - 20));
        EXPECT_EQ(layout->minimumSize().width(), 14 + layout->itemAt(0)->minimumSize().width() + 14);

        // `takeAt` hands the layout item to the caller, who must delete it. The widget itself
        // stays with the row.
        delete layout->takeAt(0);
        EXPECT_EQ(layout->count(), 0);
        EXPECT_EQ(layout->heightForWidth(300), 20);
        // Only the margins remain: 14 + 14 wide and 10 + 10 high.
        EXPECT_EQ(layout->sizeHint(), QSize(28, 20));
        layout->activate();
        if (!c.deleted) delete gone;
    }
}

TEST(FitChoiceTest, ShowsTheFirstArrangementThatFitsTheWidth) {
    QWidget* wide = arrangement(true);
    QWidget* narrow = arrangement(false);
    // The order of the list is the order of preference: the first one that fits is shown.
    FitChoice choice({wide, narrow});
    const int needed = wide->sizeHint().width();
    // The steps below need this: if the stacked labels were as wide as the row of labels, one
    // pixel less would not tell the two apart.
    ASSERT_GT(needed, narrow->sizeHint().width());
    EXPECT_EQ(choice.sizeHint(), wide->sizeHint()) << "it asks for the first one's size";
    choice.show();
    struct Step {
        int width;
        QWidget* chosen;
    };
    // The exact width still fits and one pixel less does not. The last step widens again, to show
    // that the choice goes back as well.
    for (const Step& step : {Step{needed + 40, wide}, Step{needed, wide}, Step{needed - 1, narrow},
                             Step{needed / 3, narrow}, Step{needed, wide}}) {
        SCOPED_TRACE(step.width);
        // The height is asked for while the widget still has its old width, so the answer must
        // depend on the argument and not on the current size or choice.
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
    // The stretch takes up the spare height of the window, so that `choice` is not simply
    // stretched to fill it.
    layout->addStretch();
    // The layout's margins come off the window's width, so the window is made wider than the
    // labels alone need.
    window.resize(wide->sizeHint().width() + 60, 400);
    window.show();
    ASSERT_TRUE(runUntil([&] { return choice->chosen() == wide; }));
    const int wideHeight = choice->height();
    window.resize(narrow->sizeHint().width() + 30, 400);
    // Waits for the height as well as for the choice, since the parent layout has to ask again
    // before it gives the stacked labels more room.
    ASSERT_TRUE(runUntil([&] { return choice->chosen() == narrow && choice->height() > wideHeight; }));
    EXPECT_GE(choice->height(), narrow->sizeHint().height());
}

// A list of rows in a scroll area, as the transcript list follows the play head.
class ScrollToTest : public testing::Test {
protected:
    ScrollToTest() {
        auto* list = new QWidget;
        auto* layout = new QVBoxLayout(list);
        // Sixty rows of 30 px are at least 1800 px in an area 200 px high, so the middle rows have
        // ample room to scroll either way.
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
        // Positive below the centre and negative above it. Mapping into the viewport takes the
        // current scroll position into account.
        return row.mapTo(area.viewport(), QPoint(0, row.height() / 2)).y() - area.viewport()->height() / 2;
    }

    QScrollArea area;
    std::vector<QLabel*> rows;
};

TEST_F(ScrollToTest, PutsARowAtTheCentreAsFarAsTheContentAllows) {
    QScrollBar& bar = *area.verticalScrollBar();
    scrollToCentre(area, *rows[30], Scrolling::atOnce);
    // One pixel of tolerance covers the halving of odd heights.
    EXPECT_LE(std::abs(offCentre(*rows[30])), 1);
    scrollToCentre(area, *rows[1], Scrolling::atOnce);
    EXPECT_EQ(bar.value(), bar.minimum()) << "the first rows cannot reach the centre";
    scrollToCentre(area, *rows[59], Scrolling::atOnce);
    EXPECT_EQ(bar.value(), bar.maximum());
}

TEST_F(ScrollToTest, AnAnimatedScrollArrivesAndALaterOneReplacesIt) {
    scrollToCentre(area, *rows[40], Scrolling::animated);
    // Read before the event loop runs again, so an animated scroll cannot have arrived yet.
    EXPECT_GT(std::abs(offCentre(*rows[40])), 1) << "not at once";
    scrollToCentre(area, *rows[20], Scrolling::animated);
    ASSERT_TRUE(runUntil([&] { return std::abs(offCentre(*rows[20])) <= 1; }));
    // Goes on running the event loop after the arrival: an animation towards row 40 that was still
    // alive would move row 20 away again.
    QTest::qWait(300);
    EXPECT_LE(std::abs(offCentre(*rows[20])), 1) << "the first animation no longer pulls";
    scrollToCentre(area, *rows[10], Scrolling::animated);
    // Follows the animated scroll directly, so that animation is still under way when this one has
    // to stop it.
    scrollToCentre(area, *rows[25], Scrolling::atOnce);
    QTest::qWait(300);
    EXPECT_LE(std::abs(offCentre(*rows[25])), 1) << "a scroll at once stops the animation";
}

}  // namespace
}  // namespace ruvel
