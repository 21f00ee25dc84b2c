#pragma once
// The window or display a user picked for a recording's video: its kind, its
// size as the picker reports it (no scale applied) and the handle by which
// the source that made it captures it again. Made only by a screen picker
// (Record/ScreenPicker.h), read by its own source (Record/ScreenSource.h).

#include <memory>

namespace ruvel {

struct ContentFilter {
    enum class Kind { window, display };

    // Each source's own description of the picked content.
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    Kind kind = Kind::display;
    int width = 0;
    int height = 0;
    std::shared_ptr<const Handle> handle;

    bool operator==(const ContentFilter&) const = default;
};

}  // namespace ruvel
