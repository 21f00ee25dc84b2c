/*
 * Renders themed widgets into images and compares their pixels, ink bounds and geometry with the
 * colours and fonts of Theme. The background of each render is chosen so that the part under test
 * stands out from it: black for light fills, white for darker ones. Probe points lie away from
 * text, icons and rounded corners, so that one pixel stands for a whole fill or border.
 * Translucent looks are held against a computed blend, within a small tolerance.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "Support/Render.h"
#include "Theme/BorderedBox.h"
#include "Theme/CardHeading.h"
#include "Theme/DesignButton.h"
#include "Theme/IconButton.h"
#include "Theme/PaneHeader.h"
#include "Theme/Theme.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {
namespace {

using test::inkBounds;
using test::render;

const QColor white(Qt::white);
const QColor black(Qt::black);

// A row of the given width holding `widget`, the rest of the width left
// empty, as the spacer of a row of buttons leaves it, or none.
struct Row {
    // The layout makes the container the parent of the widget, so the widget must come from new
    // and goes with the row. At a height of 40 a button of 28 is centred with (40 - 28) / 2 = 6 px
    // above it, the y the tests expect.
    explicit Row(QWidget* widget, int width = 400, bool spacer = true) {
        auto* layout = new QHBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        if (spacer) layout->addStretch();
        container.resize(width, 40);
    }
    QWidget container;
};

// `over` seen through `color` at `opacity`.
QColor blend(QColor color, float opacity, QColor over) {
    // Works on one channel at a time and rounds to the nearest step. White at 0.45 over black
    // gives 255 * 0.45 = 114.75, so 115.
    auto channel = [&](float a, float b) { return int(std::lround(a * opacity + b * (1 - opacity))); };
    return QColor(channel(float(color.red()), float(over.red())), channel(float(color.green()), float(over.green())),
                  channel(float(color.blue()), float(over.blue())));
}

// Two steps a channel allow for rounding in the painting and still tell the states apart: the
// light text colour's red of 29 over white gives 241 at 0.06 and 228 at 0.12.
void expectNear(QColor seen, QColor expected, const char* what) {
    EXPECT_NEAR(seen.red(), expected.red(), 2) << what;
    EXPECT_NEAR(seen.green(), expected.green(), 2) << what;
    EXPECT_NEAR(seen.blue(), expected.blue(), 2) << what;
}

TEST(DesignButton, IsAsWideAsItsLabelAndTwentyFourAnd28High) {
    auto* button = new DesignButton("Sync now", true, false);
    Row row(button);
    const QImage image = render(row.container, white);
    // The advance of the text is fractional, while a widget is whole pixels wide, so it is rounded
    // up to keep the last letter from being cut.
    const int label = int(std::ceil(QFontMetricsF(Theme::body()).horizontalAdvance("Sync now")));
    EXPECT_EQ(button->geometry(), QRect(0, 6, label + 24, 28));
    EXPECT_EQ(inkBounds(image, white), QRect(0, 6, label + 24, 28));
    // Three pixels in from the left and 14 below the button's top, which lies at 6: beside the
    // label, so the bare fill shows.
    EXPECT_EQ(image.pixelColor(3, 20), Theme::accent.in(ColorScheme::light));
}

TEST(DesignButton, FullWidthFillsItsRowAndCentresTheLabel) {
    auto* button = new DesignButton("Open", false, true);
    Row row(button, 300, false);
    const QImage image = render(row.container, black);
    EXPECT_EQ(inkBounds(image, black), QRect(0, 6, 300, 28));
    // The label's ink, in the text colour on the control's white.
    const QImage inside = image.copy(QRect(7, 8, 286, 24));  // inside the rounded corners
    const QRect label = inkBounds(inside, Theme::controlBackground.in(ColorScheme::light));
    // Both edges are relative to the cut image, so 7 is added to each. A span centred in 300 px
    // has edges that add up to 299, as right() is the last pixel inside; the tolerance covers the
    // uneven space around the glyphs.
    EXPECT_NEAR(label.left() + label.right() + 2 * 7, 300, 3);
}

TEST(DesignButton, DisabledIsTheNormalButtonAtOpacity045AsOneLayer) {
    auto* button = new DesignButton("Delete", false, false);
    Row row(button);
    button->setEnabled(false);
    const QImage image = render(row.container, black);
    const QPoint corner = button->geometry().topLeft();
    // Over black, a layer at 0.45 is 0.45 of its colours: the fill, and the
    // border alone rather than the border over the faded fill.
    expectNear(image.pixelColor(corner + QPoint(4, 14)),
               blend(Theme::controlBackground.in(ColorScheme::light), 0.45f, black), "fill");
    // The light border's red of 198 gives 89 over black. Fading fill and border one after the
    // other would give 198 * 0.45 + 114.75 * 0.55, about 152, far outside the tolerance.
    expectNear(image.pixelColor(corner + QPoint(0, 14)),
               blend(Theme::controlBorder.in(ColorScheme::light), 0.45f, black), "border");
}

TEST(DesignButton, PressedDarkensByBlackAt008) {
    auto* button = new DesignButton("Sync now", true, false);
    Row row(button);
    const QPoint fill = button->geometry().topLeft() + QPoint(4, 14);
    const QColor normal = render(row.container, white).pixelColor(fill);
    // setDown changes only the state that is drawn; it emits neither pressed nor clicked, so no
    // click has to be simulated.
    button->setDown(true);
    const QColor pressed = render(row.container, white).pixelColor(fill);
    EXPECT_EQ(normal, Theme::accent.in(ColorScheme::light));
    // The expected colour is built on the rendered normal fill: the accent 10, 100, 216 becomes 9,
    // 92, 199.
    expectNear(pressed, blend(black, 0.08f, normal), "pressed");
}

TEST(DesignButton, ALongTitleStaysOnOneLine) {
    auto* button = new DesignButton("Transcribe every recording of the archive again with the new model", false, false);
    Row row(button, 160);
    const QImage image = render(row.container, white);
    EXPECT_LE(button->width(), 160);
    EXPECT_EQ(button->height(), 28);
    // Inside the rounded corners.
    const QRect label = inkBounds(image.copy(QRect(7, 8, button->width() - 14, 24)), white);
    EXPECT_LT(label.height(), 16);  // one line of 13 px text
}

TEST(DesignButton, TakesTheDarkSchemeOfItsPalette) {
    auto* button = new DesignButton("Sync now", false, false);
    Row row(button);
    // The palette is set on the container alone; the button has to get the dark scheme by
    // inheriting it as a child.
    row.container.setPalette(Theme::palette(ColorScheme::dark));
    const QImage image = render(row.container, black);
    EXPECT_EQ(image.pixelColor(button->geometry().topLeft() + QPoint(4, 14)),
              Theme::controlBackground.in(ColorScheme::dark));
}

TEST(IconButton, HoveredIs006AndPressedIs012EvenWhileHovered) {
    IconButton button(LineIcon::refresh, 16, Theme::secondaryText);
    EXPECT_EQ(button.size(), QSize(28, 28));
    // A 16 px icon centred in 28 px leaves 6 px on each side, so x = 2 never meets the icon.
    const QPoint plain(2, 14);  // inside the rounded square, outside the 16 px icon
    // Renders anew at each call, so every check sees the state the button has at that moment.
    auto fillAt = [&] { return render(button, white).pixelColor(plain); };
    const QColor text = Theme::text.in(ColorScheme::light);

    EXPECT_EQ(fillAt(), white);
    // The event is sent straight to the button, so hovering does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
    QCoreApplication::sendEvent(&button, &enter);
    expectNear(fillAt(), blend(text, 0.06f, white), "hovered");
    button.setDown(true);
    // Pressed replaces the hover tint instead of adding to it: two layers, 0.06 and 0.12, would
    // come out darker than the 0.12 expected here. The same colour must remain once the pointer
    // has left.
    expectNear(fillAt(), blend(text, 0.12f, white), "pressed while hovered");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    expectNear(fillAt(), blend(text, 0.12f, white), "pressed");
    button.setDown(false);
    EXPECT_EQ(fillAt(), white);
    // The icon is drawn in the middle.
    EXPECT_NE(inkBounds(render(button, white), white), QRect());
}

TEST(BorderedBox, IsAsWideAsItsContainerWithNarrowContentAtTheLeadingEdge) {
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setFixedSize(50, 20);
    auto* box = new BorderedBox(QMargins(12, 10, 12, 10), Theme::groupBackground, Theme::border, content);
    layout->addWidget(box);
    layout->addStretch();
    container.resize(400, 200);
    const QImage image = render(container, black);
    EXPECT_EQ(box->width(), 400);
    EXPECT_EQ(inkBounds(image, black).width(), 400);
    // The geometry is relative to the box, so the content starts at the left and top margins, 12
    // and 10, and keeps its fixed size although the box is 400 wide.
    EXPECT_EQ(content->geometry(), QRect(12, 10, 50, 20));
    // The content ends at 12 + 50 = 62, so x = 200 is clear of it: half way down lies the fill, in
    // row 0 the border.
    EXPECT_EQ(image.pixelColor(200, box->height() / 2 + 0), Theme::groupBackground.in(ColorScheme::light));
    EXPECT_EQ(image.pixelColor(200, 0), Theme::border.in(ColorScheme::light));
}

TEST(PaneHeader, IsAtLeast56HighTallerWithTallContentWithTheRuleAtItsBottom) {
    struct Case {
        int trailingHeight;
        int height;
    };
    // Content of 20 stays below the minimum, so the header is 56 high. Content of 100 passes it
    // and sets the height exactly, with no padding added above or below.
    for (const Case c : {Case{20, 56}, Case{100, 100}}) {
        auto* trailing = new QWidget;
        trailing->setFixedSize(60, c.trailingHeight);
        QWidget container;
        auto* layout = new QVBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* header = new PaneHeader("Recordings", trailing);
        layout->addWidget(header);
        layout->addStretch();
        container.resize(500, 300);
        const QImage image = render(container, white);
        EXPECT_EQ(header->height(), c.height);
        const QColor rule = Theme::border.in(ColorScheme::light);
        // The rule is one pixel and part of the header's height: for 56 it is row 55, with white
        // in rows 54 and 56.
        EXPECT_EQ(image.pixelColor(250, c.height - 1), rule);
        EXPECT_EQ(image.pixelColor(250, c.height - 2), white);
        EXPECT_EQ(image.pixelColor(250, c.height), white);
        // right() is the last pixel inside a rectangle, so a margin of 24 in a width of 500 puts
        // it at 475.
        EXPECT_EQ(trailing->geometry().right(), 500 - 24 - 1);
        // QRect::center rounds down: content of 20 in a header of 56 covers rows 18 to 37, with
        // its centre at 27, one less than 56 / 2.
        EXPECT_EQ(trailing->geometry().center().y(), c.height / 2 - (c.height % 2 == 0 ? 1 : 0));
    }
}

TEST(CardHeading, ShowsItsTextInCapitals) {
    CardHeading heading("Archive");
    QFont plain = Theme::cardHeading();
    // Only the capitalisation is taken off, so the reference labels keep the size, weight and
    // letter spacing of the heading and their letters come from the string alone.
    plain.setCapitalization(QFont::MixedCase);
    ThemeLabel capitals("ARCHIVE", plain, Theme::secondaryText);
    ThemeLabel lower("Archive", plain, Theme::secondaryText);
    for (QWidget* label :
         {static_cast<QWidget*>(&heading), static_cast<QWidget*>(&capitals), static_cast<QWidget*>(&lower)}) {
        // Images of different sizes are never equal, so all three labels get the same one.
        label->resize(120, 20);
    }
    EXPECT_EQ(render(heading, white), render(capitals, white));
    // Shows that the comparison above can fail: the same word without capitals has to look
    // different.
    EXPECT_NE(render(heading, white), render(lower, white));
    EXPECT_NEAR(heading.font().letterSpacing(), 0.48, 1.0 / 64);  // Qt keeps 1/64 px
    EXPECT_EQ(heading.palette().color(QPalette::WindowText), Theme::secondaryText.in(ColorScheme::light));
}

TEST(ThemeLabel, FollowsTheSchemeOfItsParent) {
    QWidget parent;
    ThemeLabel* label = detailText("Last sync", &parent);
    EXPECT_EQ(label->font().pixelSize(), 12);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondaryText.in(ColorScheme::light));
    parent.setPalette(Theme::palette(ColorScheme::dark));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondaryText.in(ColorScheme::dark));
    // Going back to light shows that the colour is taken anew at each change of the palette, not
    // just once. No event loop runs in between, so the label must follow at once.
    parent.setPalette(Theme::palette(ColorScheme::light));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondaryText.in(ColorScheme::light));
}

}  // namespace
}  // namespace ruvel
