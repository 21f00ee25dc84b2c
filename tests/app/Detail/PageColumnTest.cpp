/*
 * Checks how a page's height is divided among fixed parts, a picture and a content area. The sums
 * come first, as plain numbers through shareColumn and pictureHeight, then PageColumn itself is
 * given rectangles and the widgets' geometries are read back. The page is never shown: setGeometry
 * is called directly, so each expectation follows from the rectangle passed in and the heights the
 * Part widgets report.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "Detail/PageColumn.h"
#include "Detail/RecordingPageState.h"

namespace ruvel {
namespace {

// What is left under the parts goes to the picture (wanted 200, least 50)
// and the content (least 40), the content giving up its height first.
TEST(PageColumn, TheContentGivesUpItsHeightFirstThenThePicture) {
    struct Case {
        const char* name;
        int rest;
        ColumnShare share;
    };
    const Case cases[] = {
        {"room for all", 500, {200, 300}},
        {"the content at its least", 240, {200, 40}},
        {"the picture lower", 150, {110, 40}},
        {"the picture at its least", 90, {50, 40}},
        {"too low for the picture: the content has it all", 89, {0, 89}},
        {"too low for the content", 30, {0, 30}},
        {"the parts alone overflow", -20, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 150 the content keeps 40 and the picture gets 110. At 89 only 49 would be left for
        // the picture, under its least of 50, so it gets nothing and the content takes all 89.
        EXPECT_EQ(shareColumn(c.rest, 200, 50, 40), c.share);
    }
}

TEST(PageColumn, ThePictureIsSixteenByNineAtMostSixHundredAndFortyWide) {
    EXPECT_EQ(pictureHeight(480), 270);
    EXPECT_EQ(pictureHeight(640), 360);
    EXPECT_EQ(pictureHeight(1200), 360);
    EXPECT_EQ(pictureHeight(-48), 0);
}

// A widget of a fixed height, or of a height for its width.
class Part final : public QWidget {
public:
    // A negative height switches the part to height for width: 100 at a width of 400, 200 at 200.
    explicit Part(int height) : height_(height) {}
    QSize sizeHint() const override { return {100, height_}; }
    bool hasHeightForWidth() const override { return height_ < 0; }
    // Twice as high in half the width.
    int heightForWidth(int width) const override { return 40000 / width; }

private:
    int height_;
};

TEST(PageColumn, PlacesThePartsAtTheirHeightsAndSharesTheRest) {
    QWidget page;
    auto* column = new PageColumn(50, 40, &page);
    auto* header = new Part(-1);
    auto* picture = new Part(-1);
    auto* bar = new Part(60);
    auto* content = new Part(300);
    column->addPart(header);
    column->addPicture(picture);
    column->addPart(bar);
    column->addContent(content);
    EXPECT_EQ(column->heightForWidth(400), 100 + 60 + 40) << "the parts and the content's least";
    EXPECT_EQ(column->minimumSize().height(), 60 + 40) << "at no width, the parts that know their height";

    // Header and bar take 160 of the 600. Of the 440 left the picture gets the 100 it wants at
    // this width, the content 340.
    column->setGeometry(QRect(0, 0, 400, 600));
    EXPECT_EQ(header->geometry(), QRect(0, 0, 400, 100));
    EXPECT_EQ(picture->geometry(), QRect(0, 100, 400, 100));
    EXPECT_EQ(bar->geometry(), QRect(0, 200, 400, 60));
    EXPECT_EQ(content->geometry(), QRect(0, 260, 400, 340));

    // Now 80 are left. The content's least of 40 would leave the picture 40, under its least of
    // 50, so the content takes the 80.
    column->setGeometry(QRect(0, 0, 400, 240));
    EXPECT_EQ(header->height(), 100);
    EXPECT_EQ(picture->height(), 0) << "no room for its least beside the content's";
    EXPECT_EQ(bar->geometry(), QRect(0, 100, 400, 60));
    EXPECT_EQ(content->geometry(), QRect(0, 160, 400, 80));

    picture->hide();
    column->setGeometry(QRect(0, 0, 200, 600));
    EXPECT_EQ(header->height(), 200);
    EXPECT_EQ(bar->y(), 200) << "a hidden picture takes no room";
    EXPECT_EQ(content->geometry(), QRect(0, 260, 200, 340));
}

// A widget given through the layout's own addWidget stands as a part, in
// the order added, instead of lying unplaced over the column.
TEST(PageColumn, AWidgetAddedAsToAnyLayoutStandsAsAPart) {
    QWidget page;
    auto* column = new PageColumn(50, 40, &page);
    auto* header = new Part(100);
    auto* added = new Part(30);
    auto* content = new Part(300);
    column->addPart(header);
    // The cast picks QLayout's own addWidget, which reparents the widget and hands it to the
    // layout's virtual addItem.
    static_cast<QLayout*>(column)->addWidget(added);
    column->addContent(content);
    ASSERT_EQ(column->count(), 3);
    EXPECT_EQ(column->itemAt(1)->widget(), added);
    EXPECT_EQ(added->parentWidget(), &page);
    EXPECT_EQ(column->heightForWidth(400), 100 + 30 + 40);

    column->setGeometry(QRect(0, 0, 400, 600));
    EXPECT_EQ(added->geometry(), QRect(0, 100, 400, 30));
    EXPECT_EQ(content->geometry(), QRect(0, 130, 400, 470));
}

}  // namespace
}  // namespace ruvel
