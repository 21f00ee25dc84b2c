#pragma once
// The dialog in which the user chooses what the X11 screen capture records:
// the application shows it (a widget of its own), the tests script it.

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Record/ContentFilter.h"

namespace ruvel {

struct ScreenChoice {
    std::string title;  // a window's title or a display's name
    int width = 0;
    int height = 0;

    bool operator==(const ScreenChoice&) const = default;
};

class ScreenChooser {
public:
    virtual ~ScreenChooser() = default;

    // Shows `choices`, all windows or all displays by `kind`, and calls
    // `done` once, on any thread, with the index chosen or none for a
    // cancel; a stop requested first closes it as a cancel.
    virtual void choose(ContentFilter::Kind kind, std::vector<ScreenChoice> choices, std::stop_token stop,
                        std::function<void(std::optional<std::size_t>)> done) = 0;
};

}  // namespace ruvel
