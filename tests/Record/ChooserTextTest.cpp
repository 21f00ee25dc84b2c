/*
 * Checks the wording of the screen and window chooser: its title, the note for an empty window
 * list, and the label of each item.
 */
#include <gtest/gtest.h>

#include "Record/ChooserText.h"

namespace ruvel {
namespace {

TEST(ChooserText, TitlesAndTheEmptyWindowList) {
    using Kind = ContentFilter::Kind;
    EXPECT_EQ(ChooserText::of(Kind::display, 2), (ChooserText{"Choose a screen to record", std::nullopt}));
    EXPECT_EQ(ChooserText::of(Kind::window, 3), (ChooserText{"Choose a window to record", std::nullopt}));
    EXPECT_EQ(ChooserText::of(Kind::window, 0), (ChooserText{"Choose a window to record", "No window to record"}));
}

TEST(ChooserText, Items) {
    using Kind = ContentFilter::Kind;
    // A window is labelled by its title alone, with a fallback when that is empty; a display's
    // label adds its size in pixels.
    EXPECT_EQ(ChooserText::item(Kind::window, "Notes — Editor", 800, 600), "Notes — Editor");
    EXPECT_EQ(ChooserText::item(Kind::window, "", 800, 600), "Untitled window");
    EXPECT_EQ(ChooserText::item(Kind::display, "DP-1", 1920, 1080), "DP-1, 1920 × 1080");
}

}  // namespace
}  // namespace ruvel
