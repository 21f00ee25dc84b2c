#pragma once
// A window a test shows on an X server: a title and one plain colour, for
// the screen capture to list and film. Its own connection; the window goes
// with the object.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ruvel::test {

class TestWindow {
public:
    // `rgb` as 0xRRGGBB. Shown (mapped) at once; throws std::runtime_error
    // when the server does not answer.
    TestWindow(const std::string& display, const std::string& title, int width, int height, std::uint32_t rgb);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    xcb_window_t id() const { return window_; }
    void resize(int width, int height);
    void destroy();

    // Sets a 32-bit property (CARDINAL, WINDOW) on `target`, the root when none.
    void setProperty(const std::string& name, xcb_atom_t type, const std::vector<std::uint32_t>& values,
                     std::optional<xcb_window_t> target = std::nullopt);
    // Waits until the server has handled every request so far.
    void sync();

private:
    xcb_atom_t atom(const std::string& name);

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

}  // namespace ruvel::test
