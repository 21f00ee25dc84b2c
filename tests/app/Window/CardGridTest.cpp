/*
 * Checks how a grid with a least card width of 240 and a gap of 16 picks its columns and places
 * its cards. The first test asks for the column count alone. The others fill a grid with real
 * cards through the fixture, lay it out at a given width and compare the rectangles. The host is
 * never shown, so fill must come before layOut, and layOut before positions are read.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <memory>
#include <vector>

#include "Window/CardGrid.h"
#include "Window/OverviewCard.h"

namespace ruvel {
namespace {

TEST(CardGrid, ColumnsForTheWidth) {
    const CardGrid grid(240, 16);
    struct Case {
        double width;
        int count;
        int columns;
    };
    // Columns of 240 with gaps of 16 need 240n + 16(n - 1) pixels: 496 for two and 752 for three,
    // hence the pairs one pixel apart. The card count caps the result, also at 1e300, and it is at
    // least 1, even with no cards or a negative width.
    const Case cases[] = {
        {495, 3, 1}, {496, 3, 2},  {751, 3, 2}, {752, 3, 3},   {2000, 3, 3},
        {752, 0, 1}, {-100, 3, 1}, {200, 1, 1}, {1e300, 3, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(grid.columns(c.width, c.count), c.columns) << c.width << ", " << c.count;
}

// A grid of cards whose content is `heights` pixels high, each with a button
// at its bottom.
class CardGridLayout : public testing::Test {
protected:
    QWidget host;
    CardGrid* grid = new CardGrid(240, 16, &host);
    // Runs parallel to the buttons below: the same index means a card and the button in it.
    std::vector<OverviewCard*> cards;
    std::vector<QPushButton*> buttons;

    void fill(const std::vector<int>& heights) {
        for (int height : heights) {
            auto* card = new OverviewCard;
            auto* filler = new QWidget;
            filler->setFixedHeight(height);
            filler->setMinimumWidth(0);
            card->content().addWidget(filler);
            auto* button = new QPushButton("Go");
            button->setFixedSize(40, 20);
            card->finish({button});
            grid->addWidget(card);
            cards.push_back(card);
            buttons.push_back(button);
        }
    }

    void layOut(int width) {
        // The height comes from the grid itself, so comparing the host's height with the last
        // card's bottom checks heightForWidth against the real layout.
        host.resize(width, grid->heightForWidth(width));
        grid->setGeometry(QRect(0, 0, width, host.height()));
        // No event loop runs here, so each card's own layout is activated by hand; otherwise
        // buttonGap would read old button positions.
        for (OverviewCard* card : cards) card->layout()->activate();
    }

    QRect at(std::size_t i) const { return cards[i]->geometry(); }
    // The gap between a card's button and its bottom edge.
    int buttonGap(std::size_t i) const {
        // The button's position is mapped into the card first, as it may sit in a nested widget.
        // In a card 100 high, a button at 64 that is 20 high leaves 100 - 84 = 16.
        return cards[i]->height() - (buttons[i]->mapTo(cards[i], QPoint()).y() + buttons[i]->height());
    }
};

TEST_F(CardGridLayout, OneColumnBelow496) {
    fill({40, 80, 60});
    layOut(495);
    EXPECT_EQ(at(0), QRect(0, 0, 495, at(0).height()));
    // QRect's bottom() is the last row inside the rectangle, so 1 is added before the gap of 16.
    EXPECT_EQ(at(1).topLeft(), QPoint(0, at(0).bottom() + 1 + 16));
    EXPECT_EQ(at(2).topLeft(), QPoint(0, at(1).bottom() + 1 + 16));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(at(i).width(), 495);
    // Cards in different rows keep their own heights; only those that share a row are made equal.
    EXPECT_LT(at(0).height(), at(1).height());
    EXPECT_EQ(host.height(), at(2).bottom() + 1);
}

TEST_F(CardGridLayout, TwoColumnsFrom496WithTheLastCardAloneAtTheLeft) {
    fill({40, 80, 60});
    layOut(496);
    EXPECT_EQ(at(0), QRect(0, 0, 240, at(1).height()));
    EXPECT_EQ(at(1), QRect(256, 0, 240, at(1).height()));
    EXPECT_EQ(at(2).topLeft(), QPoint(0, at(1).height() + 16));
    EXPECT_EQ(at(2).width(), 240);
    // The shorter card of the row is as tall as the taller, its button at its bottom.
    EXPECT_EQ(buttonGap(0), 16);
    EXPECT_EQ(buttonGap(1), 16);
    EXPECT_EQ(host.height(), at(2).bottom() + 1);
}

TEST_F(CardGridLayout, ThreeColumnsFrom752) {
    fill({40, 80, 60});
    layOut(752);
    for (std::size_t i = 0; i < 3; ++i) {
        // The cards start at 0, 256 and 512, and 512 + 240 ends exactly at 752. The middle card,
        // with the content 80 high, sets the height of the row.
        EXPECT_EQ(at(i), QRect(int(i) * 256, 0, 240, at(1).height())) << i;
        EXPECT_EQ(buttonGap(i), 16) << i;
    }
    EXPECT_EQ(host.height(), at(1).height());
}

TEST_F(CardGridLayout, OneNarrowCardTakesTheWidthOffered) {
    fill({40});
    layOut(200);
    // Below the least width of 240 the card shrinks to the 200 offered and does not stick out.
    EXPECT_EQ(at(0), QRect(0, 0, 200, at(0).height()));
}

TEST_F(CardGridLayout, AnEmptyGridIsNoHeight) {
    EXPECT_EQ(grid->heightForWidth(752), 0);
    EXPECT_EQ(grid->heightForWidth(100), 0);
    EXPECT_TRUE(grid->hasHeightForWidth());
}

}  // namespace
}  // namespace ruvel
