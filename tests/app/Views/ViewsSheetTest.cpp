// A sheet of what the facilities draw, for a person to look at: a popover
// open below its anchor over its window, an alert, both arrangements of a
// fitting layout and a slider; an alert with a long message in both
// appearances, whole and readable in each. Written to this folder of the
// build tree.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "Base/ScopeExit.h"
#include "Support/CutWidgets.h"
#include "Support/FaintTexts.h"
#include "Support/Render.h"
#include "Theme/Theme.h"
#include "Views/Alert.h"
#include "Views/EditSlider.h"
#include "Views/FitChoice.h"
#include "Views/Popover.h"

namespace ruvel {
namespace {

// Builds the same three buttons as a row or as a column, the two arrangements a FitChoice gets to
// pick from. The cast is needed because the two layout pointers have no common type in a
// conditional; with one branch a QBoxLayout pointer, the other converts to it. The widget has no
// parent, so the caller must hand it on to an owner.
QWidget* buttons(bool wide) {
    auto* widget = new QWidget;
    QBoxLayout* layout = wide ? static_cast<QBoxLayout*>(new QHBoxLayout(widget)) : new QVBoxLayout(widget);
    for (const char* text : {"Transcribe again", "Show in Folder", "Move to Trash"}) {
        layout->addWidget(new QPushButton(text));
    }
    return widget;
}

TEST(ViewsSheet, IsWrittenForALook) {
    const QColor paper(Qt::white);
    QWidget window;
    window.resize(420, 220);
    auto* layout = new QVBoxLayout(&window);
    auto* anchor = new QPushButton("Speaker 1");
    layout->addWidget(anchor, 0, Qt::AlignHCenter);
    auto* slider = new EditSlider;
    slider->setRange(0, 100);
    slider->showValue(35);
    layout->addStretch();
    layout->addWidget(slider);
    // The content comes from a callable rather than a finished widget, so the popover decides when
    // it is built. The anchor is passed by reference and belongs to the window declared above,
    // which outlives the popover.
    Popover popover(*anchor, [] {
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->addWidget(new QLabel("Name this speaker"));
        rows->addWidget(new QLineEdit("Dana"));
        return content;
    });
    Alert<int> alert(window, [](const int& count) {
        return AlertContent{"Transcribe " + std::to_string(count) + " recordings again?",
                            "The current transcripts are replaced.",
                            {{"Cancel", QMessageBox::RejectRole}, {"Transcribe again", QMessageBox::AcceptRole}}};
    });
    // The window must be on screen before the popover opens, because the check below compares
    // global positions, and these mean little for a window that has no place yet.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Setting the flag opens the popover within the call: its window is asserted on the next line
    // with no event loop run between.
    popover.shown.set(true);
    ASSERT_TRUE(popover.window());
    // Gives the pending layout and paint events time to run before the widgets are rendered.
    QTest::qWait(50);
    const QImage page = test::render(window, paper);
    const QImage opened = test::render(*popover.window(), paper);
    // Where it opened, relative to its window.
    const QPoint at = popover.window()->pos() - window.mapToGlobal(QPoint(0, 0));
    // Both values are in the window's coordinates, since the anchor is a direct child of the
    // window, so they can be compared as they are.
    EXPECT_GT(at.y(), anchor->geometry().bottom()) << "below the anchor";
    popover.shown.set(false);
    // The request's value reaches the content function as its count, so 2 gives the title
    // "Transcribe 2 recordings again?".
    alert.request.set(2);
    ASSERT_TRUE(alert.box());
    QTest::qWait(50);
    const QImage asked = test::render(*alert.box(), paper);

    // Each FitChoice gets its own pair of widgets, as a widget can have one parent only. This one
    // is 20 pixels wider than its size hint, and its height is asked for at that same width.
    FitChoice wide({buttons(true), buttons(false)});
    wide.resize(wide.sizeHint().width() + 20, wide.heightForWidth(wide.sizeHint().width() + 20));
    FitChoice narrow({buttons(true), buttons(false)});
    narrow.resize(180, narrow.heightForWidth(180));

    const QImage wideImage = test::render(wide, paper);
    const QImage narrowImage = test::render(narrow, paper);
    for (QWidget* fitting : {static_cast<QWidget*>(&wide), static_cast<QWidget*>(&narrow)}) {
        EXPECT_EQ(test::cutWidgets(*fitting), std::vector<std::string>{}) << fitting->width() << " px";
    }

    const int gap = 20;
    // The sheet is as wide as the wider of its two rows: the window beside the alert, and the two
    // fitting layouts beside each other. The margins at both sides are added below.
    const int width = std::max({page.width() + gap + asked.width(), wideImage.width() + gap + narrowImage.width()});
    // The height of the upper row with the gap under it. With an upper row 220 high, top is 240:
    // the row covers 20 to 240 and the lower one starts at gap + top = 260.
    const int top = std::max(page.height(), asked.height()) + gap;
    QImage sheet(width + 2 * gap, top + std::max(wideImage.height(), narrowImage.height()) + 2 * gap,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(200, 200, 200));
    QPainter painter(&sheet);
    painter.drawImage(gap, gap, page);
    // Drawn after the page and moved by the measured offset, so the popover lies over its window
    // as it did on screen.
    painter.drawImage(QPoint(gap, gap) + at, opened);
    painter.drawImage(gap + page.width() + gap, gap, asked);
    painter.drawImage(gap, gap + top, wideImage);
    painter.drawImage(gap + wideImage.width() + gap, gap + top, narrowImage);
    // The painter has to let go of the image before the image is saved.
    painter.end();

    ASSERT_TRUE(test::saveRender(sheet, "views-sheet.png"));
    alert.request.set(std::nullopt);
}

// An alert with a long message, in both appearances: nothing of it cut, its
// texts readable; written side by side for a look.
TEST(ViewsSheet, AnAlertIsWholeAndReadableInBothAppearances) {
    QWidget window;
    window.resize(640, 420);
    Alert<int> alert(window, [](const int&) {
        return AlertContent{"Transcribe 1 recording again?",
                            "About 4 minutes on this computer. The current transcripts are overwritten; the estimate "
                            "is not a guarantee. Corrections and speaker names you entered for these transcripts are "
                            "lost. Recordings that are not transcribed again stay in the queue for the next pass.",
                            {{"Transcribe again", QMessageBox::AcceptRole}, {"Cancel", QMessageBox::RejectRole}}};
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, so it is put back for the tests that follow,
    // also when an assertion leaves this one early.
    const ScopeExit restore([&] { QApplication::setPalette(before); });
    QImage looks[2];
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        // The palette is set before the request, so that the box opens under the appearance it is
        // checked in.
        QApplication::setPalette(Theme::palette(scheme));
        alert.request.set(1);
        ASSERT_TRUE(alert.box());
        QTest::qWait(50);
        // The comparison serves as the index: light goes to 0 and dark to 1. The image keeps its
        // own pixels, so it can be used after the box is gone.
        QImage& look = looks[scheme == ColorScheme::dark];
        look = test::render(*alert.box(), Theme::background.in(scheme));
        EXPECT_EQ(test::cutWidgets(*alert.box()), std::vector<std::string>{});
        EXPECT_EQ(test::faintTexts(*alert.box(), look), std::vector<std::string>{});
        // Both passes request the same value, 1, so the request is emptied between them and the
        // second pass asks anew under the dark palette.
        alert.request.set(std::nullopt);
    }
    ASSERT_TRUE(test::saveRender(test::sideBySide(looks[0], looks[1]), "alert.png"));
}

}  // namespace
}  // namespace ruvel
