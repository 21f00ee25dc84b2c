/*
 * Tests a layout that sets chips in rows and wraps them, first as plain arithmetic and then on
 * real widgets. arrange() divides sizes into rows for a width and flowSize() measures those rows;
 * the table checks both with a gap of 6. The fixture then checks that ChipFlow reports matching
 * sizes to Qt and places its widgets accordingly, including narrowed and hidden ones.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <limits>
#include <vector>

#include "Detail/ChipFlow.h"

namespace ruvel {
namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();

std::vector<std::vector<int>> indices(const std::vector<ChipRow>& rows) {
    std::vector<std::vector<int>> all;
    for (const ChipRow& row : rows) all.push_back(row.indices);
    return all;
}

TEST(ChipFlow, FillsRowsAndWrapsWhatDoesNotFit) {
    struct Case {
        const char* name;
        std::vector<ChipSize> sizes;
        double width;
        std::vector<std::vector<int>> rows;
        ChipSize size;
    };
    // The first case in numbers: 80 + 6 + 90 = 176 fits in 180, another 6 + 100 does not, and two
    // rows are 26 + 6 + 26 = 58 high. A third value in a chip's size is the least width it can be
    // narrowed to.
    const std::vector<Case> cases{
        {"the third wraps", {{80, 26}, {90, 26}, {100, 26}}, 180, {{0, 1}, {2}}, {176, 58}},
        {"an exact fit stays on one row", {{80, 26}, {94, 26}}, 180, {{0, 1}}, {180, 26}},
        {"an over-wide chip sits alone", {{80, 26}, {200, 26}, {50, 26}}, 180, {{0}, {1}, {2}}, {200, 90}},
        {"an over-wide chip first", {{200, 26}, {50, 26}}, 180, {{0}, {1}}, {200, 58}},
        {"an over-wide chip that narrows takes the width", {{80, 26}, {400, 26, 40}, {50, 26}}, 180, {{0}, {1}, {2}},
         {180, 90}},
        {"but no less than its least", {{400, 26, 190}, {50, 26}}, 180, {{0}, {1}}, {190, 58}},
        {"a chip that fits is not narrowed", {{80, 26}, {90, 26, 10}}, 180, {{0, 1}}, {176, 26}},
        {"no width proposed gives one row", {{80, 26}, {90, 30}, {100, 26}}, unlimited, {{0, 1, 2}}, {282, 30}},
        {"no chips", {}, 180, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ChipRow> rows = arrange(c.sizes, c.width, 6);
        EXPECT_EQ(indices(rows), c.rows);
        EXPECT_EQ(flowSize(rows, 6), c.size);
    }
}

// Widgets of fixed ideal sizes in the layout, placed in a widget's bounds.
class ChipFlowLayout : public testing::Test {
protected:
    // The fixed size makes the least and the ideal width equal, so these chips cannot be narrowed.
    // The parent widget owns them.
    QWidget* chip(int width, int height) {
        auto* made = new QWidget(&parent);
        made->setFixedSize(width, height);
        flow->addWidget(made);
        return made;
    }

    // Declared before flow, whose initialiser takes its address. As the layout's parent it also
    // deletes it.
    QWidget parent;
    ChipFlow* flow = new ChipFlow(6, &parent);
};

TEST_F(ChipFlowLayout, PlacesRowsByTheBoundsAndCentresChipsInTheirRow) {
    QWidget* first = chip(80, 26);
    QWidget* tall = chip(90, 40);
    QWidget* third = chip(100, 26);
    EXPECT_EQ(flow->sizeHint(), QSize(282, 40)) << "one row without a width";
    EXPECT_EQ(flow->heightForWidth(180), 40 + 6 + 26);
    // The bounds start at (10, 20), so positions must include that offset: the second chip is at x
    // = 10 + 80 + 6 = 96 and the second row at y = 20 + 40 + 6 = 66.
    flow->setGeometry(QRect(10, 20, 180, 100));
    EXPECT_EQ(first->geometry(), QRect(10, 27, 80, 26)) << "(40 - 26) / 2 below the row's top";
    EXPECT_EQ(tall->geometry(), QRect(96, 20, 90, 40));
    EXPECT_EQ(third->geometry(), QRect(10, 66, 100, 26));
}

// A chip with a long text, which it elides when narrowed.
class LongChip final : public QWidget {
public:
    using QWidget::QWidget;
    // Asks for 900 but accepts 40, so the layout may give it any width between.
    QSize sizeHint() const override { return {900, 26}; }
    QSize minimumSizeHint() const override { return {40, 26}; }
};

TEST_F(ChipFlowLayout, AChipWiderThanTheBoundsIsNarrowedToThemOnARowOfItsOwn) {
    QWidget* first = chip(80, 26);
    auto* wide = new LongChip(&parent);
    flow->addWidget(wide);
    EXPECT_EQ(flow->minimumSize().width(), 80) << "the widest chip that cannot narrow";
    flow->setGeometry(QRect(0, 0, 300, 100));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 80, 26));
    // Below the first row and the gap, 26 + 6 = 32, and cut from 900 to the full 300.
    EXPECT_EQ(wide->geometry(), QRect(0, 32, 300, 26));
    EXPECT_EQ(flow->heightForWidth(300), 58);
}

TEST_F(ChipFlowLayout, WithoutChipsIsEmpty) {
    EXPECT_EQ(flow->sizeHint(), QSize(0, 0));
    EXPECT_EQ(flow->heightForWidth(300), 0);
}

TEST_F(ChipFlowLayout, AHiddenChipTakesNoPlace) {
    QWidget* first = chip(80, 26);
    chip(90, 26)->hide();
    QWidget* third = chip(100, 26);
    // The two shown chips need 80 + 6 + 100 = 186 of the 200. Counting the hidden one would make
    // it 282 and wrap the third; even a leftover gap would move it from x = 86.
    flow->setGeometry(QRect(0, 0, 200, 26));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 80, 26));
    EXPECT_EQ(third->geometry(), QRect(86, 0, 100, 26));
}

}  // namespace
}  // namespace ruvel
