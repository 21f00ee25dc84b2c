#pragma once
// The picker that lets the user choose the one window or the one display a
// recording's video shows. Each source brings its own: a chooser over the X
// server's windows and monitors, or the desktop portal's dialog. A picked
// content keeps the picker's session (the portal's screen cast) until it is
// deactivated; a pick that gave none ends its session by itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

#include "Record/ContentFilter.h"
#include "Record/RecordingMode.h"

namespace ruvel {

// The user closed the picker without choosing.
struct PickCancelled {
    bool operator==(const PickCancelled&) const = default;
};
// The picker could not be shown; `code` says why.
struct PickFailed {
    std::int64_t code = 0;
    bool operator==(const PickFailed&) const = default;
};
using PickAnswer = std::variant<ContentFilter, PickCancelled, PickFailed>;

class ScreenPicker {
public:
    virtual ~ScreenPicker() = default;

    // Shows the picker: windows for mode `window`, displays for any other.
    // `done` gets exactly one answer, on any thread; a stop requested first
    // closes the picker, answering a cancel.
    virtual void pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) = 0;
    // Sets the picker inactive: ends the session of `filter`, a content this
    // picker gave. Harmless twice, and for none (after a pick that gave none).
    virtual void deactivate(const std::optional<ContentFilter>& filter) = 0;
};

}  // namespace ruvel
