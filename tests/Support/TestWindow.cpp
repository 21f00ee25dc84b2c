/*
 * Shows one plain window over its own X connection and lets a test resize it, destroy it or set
 * properties. XCB only queues requests, so the constructor and each changing method end with
 * sync(), a round trip to the server; when they return, the server has handled the change and
 * other clients can see it.
 */
#include "Support/TestWindow.h"

#include <cstdlib>
#include <stdexcept>

namespace ruvel::test {

TestWindow::TestWindow(const std::string& display, const std::string& title, int width, int height, std::uint32_t rgb)
    : connection_(xcb_connect(display.c_str(), nullptr)) {
    // xcb_connect reports failure through an object that still has to be released, and the
    // destructor doesn't run when the constructor throws.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("no X server at " + display);
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 10, 10, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    // Set before mapping, so the window already has its title when it appears.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(connection_, window_);
    sync();
}

TestWindow::~TestWindow() {
    destroy();
    xcb_disconnect(connection_);
}

void TestWindow::resize(int width, int height) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void TestWindow::destroy() {
    // 0 marks a window already gone, so the destructor can follow an explicit destroy() without a
    // second request; id() returns 0 from then on.
    if (!window_) return;
    xcb_destroy_window(connection_, window_);
    window_ = 0;
    sync();
}

void TestWindow::setProperty(const std::string& name, xcb_atom_t type, const std::vector<std::uint32_t>& values,
                             std::optional<xcb_window_t> target) {
    // With format 32 the length counts values, not bytes. Replace mode drops what the property
    // held before.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, target.value_or(root_), atom(name), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    sync();
}

void TestWindow::sync() {
    // The server handles one connection's requests in order, so the answer to this cheap one
    // proves the earlier ones are done. The reply is the caller's to free, and free accepts the
    // null of a lost connection.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

xcb_atom_t TestWindow::atom(const std::string& name) {
    // The 0 asks the server to create the name's atom when it doesn't exist yet; a failed request
    // gives XCB_ATOM_NONE.
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace ruvel::test
