#pragma once
// A connection to an X server through xcb, for the X11 screen capture: the
// first screen's root, interned atoms, window properties, and replies held
// as RAII values. Connecting fails with ScreenCaptureError (-3821) when no
// server answers; a connection lost later shows in hasError().

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
// A reply or an error that xcb allocated.
template <class T>
using XcbReply = std::unique_ptr<T, FreeReply>;

class XcbConnection {
public:
    // `display` in DISPLAY's form (":3"); empty for DISPLAY itself.
    explicit XcbConnection(const std::string& display);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }
    // Whether the server offers the extension.
    bool hasExtension(xcb_extension_t* extension) const;

    xcb_atom_t atom(std::string_view name) const;
    // A property's value of `type` as raw bytes, at most 1 MiB of it; none
    // when the window lacks it, has another type or is gone.
    std::optional<std::string> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const;
    // A property of 32-bit items (CARDINAL, WINDOW), at most 65,536 of them.
    std::optional<std::vector<std::uint32_t>> property32(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const;

private:
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
};

}  // namespace ruvel
