/*
 * Checks where the panel opens beside the tray icon as plain geometry, with no widget and no real
 * screen. A table gives each case its icon, click and available area; one loop passes them to
 * panelPlace with a fixed panel size and compares the top-left corner it returns. Rows with an
 * empty icon go by the click instead.
 */
#include <gtest/gtest.h>

#include <QRect>
#include <utility>
#include <vector>

#include "Panel/PanelPlacement.h"

namespace ruvel {
namespace {

// A 1920×1080 screen, its tray 28 px deep on one edge (outside the available
// area, as a tray with a strut is) or on no edge; the panel 300×400.
TEST(PanelPlacement, ThePanelOpensBesideTheIconInsideTheAvailableArea) {
    const QSize panel(300, 400);
    const QPoint anywhere(960, 540);
    struct Case {
        const char* name;
        QRect icon;
        QPoint click;
        QRect available;
        QPoint place;
    };
    // Rectangles are x, y, width, height. Above a bottom tray the area ends at 1052, so the top is
    // 1052 - 400 = 652. In a right corner the icon's 1894 would carry the panel past 1920, so x
    // becomes 1920 - 300 = 1620.
    const std::vector<Case> cases{
        {"top-edge tray: below the icon", {1500, 2, 24, 24}, anywhere, {0, 28, 1920, 1052}, {1500, 28}},
        {"bottom-edge tray: above the icon", {1500, 1054, 24, 24}, anywhere, {0, 0, 1920, 1052}, {1500, 652}},
        {"left-edge tray: right of the icon", {2, 500, 24, 24}, anywhere, {28, 0, 1892, 1080}, {28, 500}},
        {"right-edge tray: left of the icon", {1894, 500, 24, 24}, anywhere, {0, 0, 1892, 1080}, {1592, 500}},
        {"top-right corner: below, moved in", {1894, 2, 24, 24}, anywhere, {0, 28, 1920, 1052}, {1620, 28}},
        {"bottom-right corner: above, moved in", {1894, 1054, 24, 24}, anywhere, {0, 0, 1920, 1052}, {1620, 652}},
        {"bottom of a left-edge tray: moved up", {2, 1050, 24, 24}, anywhere, {28, 0, 1892, 1080}, {28, 680}},
        {"no strut, top: below the icon", {1880, 2, 24, 24}, anywhere, {0, 0, 1920, 1080}, {1620, 26}},
        {"no strut, bottom: above the icon", {100, 1054, 24, 24}, anywhere, {0, 0, 1920, 1080}, {100, 654}},
        {"a second screen", {3400, 2, 24, 24}, anywhere, {1920, 28, 1920, 1052}, {3400, 28}},
        {"no icon, click on a bottom tray: above it", {}, {1900, 1066}, {0, 0, 1920, 1052}, {1620, 652}},
        {"no icon, click on a top tray: below it", {}, {40, 10}, {0, 28, 1920, 1052}, {40, 28}},
        {"no icon, click off every edge: beside it", {}, {1800, 900}, {0, 0, 1920, 1080}, {1500, 680}},
        {"a screen lower than the panel: at its top", {1500, 2, 24, 24}, anywhere, {0, 28, 1920, 300}, {1500, 28}},
    };
    for (const Case& c : cases) {
        const QPoint place = panelPlace(c.icon, c.click, panel, c.available);
        EXPECT_EQ(std::pair(place.x(), place.y()), std::pair(c.place.x(), c.place.y())) << c.name;
        // A panel taller than the area cannot fit in it, so staying clear of the icon is asked
        // only where the height suffices.
        if (!c.icon.isEmpty() && c.available.height() >= panel.height()) {
            EXPECT_FALSE(QRect(place, panel).intersects(c.icon)) << c.name;
        }
    }
}

}  // namespace
}  // namespace ruvel
