#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "Settings/ElidedMenu.h"
#include "Support/RunUntil.h"

namespace ruvel {
namespace {

// The tooltip the menu answers a pointer resting on it with; empty for none.
QString tipOf(ElidedMenu& menu) {
    QToolTip::hideText();
    const QPoint at = menu.rect().center();
    QHelpEvent help(QEvent::ToolTip, at, menu.mapToGlobal(at));
    QApplication::sendEvent(&menu, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// As wide as its longest item, up to its maximum; narrower in a row with
// less room, where the current item is cut in the middle and whole in the tooltip.
TEST(ElidedMenu, GrowsToItsLongestItemAndIsCutInTheMiddleOnlyBeyondItsRoom) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* menu = new ElidedMenu;
    menu->setMaximumWidth(280);
    layout->addWidget(menu);
    layout->addStretch(1);
    row.resize(600, 60);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // Items that come after the menu first showed still widen it.
    menu->addItems({"walk-local-7b", "walk-local-70b"});
    menu->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(menu->shown(), "walk-local-70b");
    EXPECT_EQ(tipOf(*menu), "");
    const int fitting = menu->width();

    menu->addItem("a-very-long-model-name-from-a-vendor-with-many-words-and-a-size-70b");
    menu->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_EQ(menu->width(), 280);
    EXPECT_TRUE(menu->shown().contains(QChar(0x2026)));
    EXPECT_TRUE(menu->shown().endsWith("70b"));
    EXPECT_EQ(tipOf(*menu), menu->currentText());

    menu->setCurrentIndex(1);
    row.resize(menu->minimumSizeHint().width() + 22, 60);
    // The platform gives the window its new size a moment later.
    ASSERT_TRUE(test::runUntil([&] { return menu->width() < fitting; })) << menu->width() << " against " << fitting;
    EXPECT_TRUE(menu->shown().startsWith("wa")) << menu->shown().toStdString();
    EXPECT_TRUE(menu->shown().endsWith("70b")) << menu->shown().toStdString();
    EXPECT_EQ(tipOf(*menu), "walk-local-70b");
}

}  // namespace
}  // namespace ruvel
