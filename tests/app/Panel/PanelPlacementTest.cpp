#include <gtest/gtest.h>

#include <QRect>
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
    const std::vector<Case> cases{
        {"top-edge tray: below the icon", {1500, 2, 24, 24}, anywhere, {0, 28, 1920, 1052}, {1500, 28}},
        {"bottom-edge tray: above the icon", {1500, 1054, 24, 24}, anywhere, {0, 0, 1920, 1052}, {1500, 652}},
        {"left-edge tray: right of the icon", {2, 500, 24, 24}, anywhere, {28, 0, 1892, 1080}, {28, 500}},
        {"right-edge tray: left of the icon", {1894, 500, 24, 24}, anywhere, {0, 0, 1892, 1080}, {1592, 500}},
        {"icon in the top-right corner: below it, moved in", {1894, 2, 24, 24}, anywhere, {0, 28, 1920, 1052},
         {1620, 28}},
        {"icon in the bottom-right corner: above it, moved in", {1894, 1054, 24, 24}, anywhere, {0, 0, 1920, 1052},
         {1620, 652}},
        {"icon at the bottom of a left-edge tray: right of it, moved up", {2, 1050, 24, 24}, anywhere,
         {28, 0, 1892, 1080}, {28, 680}},
        {"a tray without a strut at the top: below the icon", {1880, 2, 24, 24}, anywhere, {0, 0, 1920, 1080},
         {1620, 26}},
        {"a tray without a strut at the bottom: above the icon", {100, 1054, 24, 24}, anywhere, {0, 0, 1920, 1080},
         {100, 654}},
        {"a second screen right of the first", {3400, 2, 24, 24}, anywhere, {1920, 28, 1920, 1052}, {3400, 28}},
        {"no icon rectangle, a click on a bottom-edge tray: above the click", {}, {1900, 1066}, {0, 0, 1920, 1052},
         {1620, 652}},
        {"no icon rectangle, a click on a top-edge tray: below the click", {}, {40, 10}, {0, 28, 1920, 1052},
         {40, 28}},
        {"no icon rectangle, a click off every edge: beside the click, kept inside", {}, {1800, 900},
         {0, 0, 1920, 1080}, {1500, 680}},
        {"a screen lower than the panel: at its top", {1500, 2, 24, 24}, anywhere, {0, 28, 1920, 300}, {1500, 28}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panelPlace(c.icon, c.click, panel, c.available), c.place) << c.name;
        if (!c.icon.isEmpty() && c.available.height() >= panel.height()) {
            EXPECT_FALSE(QRect(panelPlace(c.icon, c.click, panel, c.available), panel).intersects(c.icon)) << c.name;
        }
    }
}

}  // namespace
}  // namespace ruvel
