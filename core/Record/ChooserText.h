#pragma once
// The texts of the dialog in which the user chooses the window or the
// display a recording's video shows (on X11, where the application shows its
// own): the title by kind, the buttons, the line of a listed item and the
// line shown when there is no window to choose. Pure; nothing here fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Record/ContentFilter.h"

namespace ruvel {

struct ChooserText {
    static constexpr std::string_view record = "Record";
    static constexpr std::string_view cancel = "Cancel";
    static constexpr std::string_view untitledWindow = "Untitled window";

    std::string title;
    // Shown instead of the list, with "Record" disabled; none while there is something to choose.
    std::optional<std::string> empty;

    // For `count` items of `kind`.
    static ChooserText of(ContentFilter::Kind kind, std::size_t count);
    // A window by its title ("Untitled window" without one); a display by
    // its name and size ("DP-1, 1920 × 1080").
    static std::string item(ContentFilter::Kind kind, const std::string& title, int width, int height);

    bool operator==(const ChooserText&) const = default;
};

}  // namespace ruvel
