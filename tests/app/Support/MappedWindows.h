#pragma once
// Watches an X server for the top-level windows that programs map and
// unmap, from the moment it is made: a test or a benchmark sees a popup of
// another process come up (Qt marks each of its windows with the process
// id) without asking that process anything.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>

namespace ruvel::test {

class MappedWindows {
public:
    // Throws std::runtime_error when the server does not answer.
    explicit MappedWindows(const std::string& display);
    ~MappedWindows();
    MappedWindows(const MappedWindows&) = delete;
    MappedWindows& operator=(const MappedWindows&) = delete;

    // The next popup (an override-redirect window) `width` pixels wide that
    // process `pid` maps; none by the deadline.
    std::optional<xcb_window_t> waitForPopup(pid_t pid, int width, std::chrono::milliseconds deadline);
    // Whether `window` is unmapped by the deadline.
    bool waitForUnmap(xcb_window_t window, std::chrono::milliseconds deadline);

private:
    // The next event by the deadline; null then. Freed by the caller.
    xcb_generic_event_t* next(std::chrono::steady_clock::time_point deadline);
    bool matches(xcb_window_t window, pid_t pid, int width);

    xcb_connection_t* connection_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

}  // namespace ruvel::test
