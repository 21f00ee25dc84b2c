/*
 * Lists the windows and displays of an X server that can be offered for capture. Windows come from
 * the window manager's list, or from the root's children without one; those of the caller's
 * process and those that are not normal windows are dropped before title and size are read.
 * Displays come from RandR's monitors, or else the whole screen stands as one. Each request waits
 * for its reply, and a window may vanish between two of them, so a missing reply is an expected
 * case.
 */
#include "capture/X11Listing.h"

#include <xcb/randr.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace ruvel {

namespace {

// WM_NAME of type STRING is ISO 8859-1.
std::string latin1ToUTF8(const std::string& text) {
    std::string out;
    // Unsigned matters: as a signed char, a byte from 0x80 up would be negative and pass for ASCII
    // below.
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go into the first byte, the low six into the second: 0xE9 (é) gives
            // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The UTF-8 title wins over the older one, which needs converting. A window with neither gets an
// empty title and is still listed.
std::string titleOf(const XcbConnection& connection, xcb_window_t window) {
    if (auto name = connection.property(window, connection.atom("_NET_WM_NAME"), connection.atom("UTF8_STRING"))) {
        return *name;
    }
    if (auto name = connection.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) return latin1ToUTF8(*name);
    return {};
}

// A window that tells no process, or tells it in another form than one number, counts as someone
// else's and stays in the list.
bool belongsTo(const XcbConnection& connection, xcb_window_t window, pid_t pid) {
    auto owner = connection.property32(window, connection.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return owner && owner->size() == 1 && (*owner)[0] == static_cast<std::uint32_t>(pid);
}

// The types of _NET_WM_WINDOW_TYPE that the desktops know, the normal one first.
constexpr std::string_view windowTypes[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL",     "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",    "_NET_WM_WINDOW_TYPE_MENU",    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",     "_NET_WM_WINDOW_TYPE_DIALOG",  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND",
};

// Keeps the order of windowTypes, since isNormal() takes the first atom for the normal type. Made
// once per listing, so the atoms are not looked up again for each window.
std::vector<xcb_atom_t> knownTypes(const XcbConnection& connection) {
    std::vector<xcb_atom_t> known;
    for (const std::string_view type : windowTypes) known.push_back(connection.atom(type));
    return known;
}

// As the desktops read the types: the first one a window names that they
// know decides; a window that names none is a dialog when it is transient
// for another (as toolkits leave their dialogs untyped), else a normal one.
bool isNormal(const XcbConnection& connection, xcb_window_t window, const std::vector<xcb_atom_t>& known) {
    if (const auto types = connection.property32(window, connection.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM)) {
        for (const std::uint32_t type : *types) {
            const auto found = std::find(known.begin(), known.end(), type);
            // Unknown types are passed over: an unknown one followed by NORMAL is normal, while
            // DIALOG followed by NORMAL is not.
            if (found != known.end()) return found == known.begin();
        }
    }
    // Reached also when a window names only unknown types. The value itself is not looked at: any
    // entry makes the window transient.
    const auto transientFor = connection.property32(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    return !transientFor || transientFor->empty();
}

std::optional<X11Window> describe(const XcbConnection& connection, xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), window), nullptr));
    // No geometry means the window can no longer be read, for one because it closed after the list
    // was made; the caller then leaves it out.
    if (!geometry) return std::nullopt;
    return X11Window{window, titleOf(connection, window), geometry->width, geometry->height};
}

// Without a window manager: the root's children that are shown, can be
// drawn in and are no pop-ups.
std::vector<xcb_window_t> mappedChildren(const XcbConnection& connection) {
    std::vector<xcb_window_t> shown;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), connection.root()), nullptr));
    if (!tree) return shown;
    // Points into the tree's reply, which must therefore outlive the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection.get(), xcb_get_window_attributes(connection.get(), children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect &&
            attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            shown.push_back(children[i]);
        }
    }
    return shown;
}

}  // namespace

std::vector<X11Window> listWindows(const XcbConnection& connection, pid_t ownPid) {
    auto managed = connection.property32(connection.root(), connection.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    // The fallback depends on whether the list could be read, not on its length: an empty list
    // that was read gives no windows.
    const std::vector<xcb_window_t> candidates = managed ? *managed : mappedChildren(connection);
    const std::vector<xcb_atom_t> known = knownTypes(connection);
    std::vector<X11Window> windows;
    for (xcb_window_t window : candidates) {
        if (belongsTo(connection, window, ownPid) || !isNormal(connection, window, known)) continue;
        if (auto described = describe(connection, window)) windows.push_back(std::move(*described));
    }
    return windows;
}

std::vector<X11Display> listDisplays(const XcbConnection& connection) {
    std::vector<X11Display> displays;
    // Monitors came with RandR 1.5; the server answers by the version asked for.
    XcbReply<xcb_randr_query_version_reply_t> version;
    // Asked first because xcb shuts the whole connection down when a request goes to an extension
    // the server lacks.
    if (connection.hasExtension(&xcb_randr_id)) {
        version.reset(
            xcb_randr_query_version_reply(connection.get(), xcb_randr_query_version(connection.get(), 1, 5), nullptr));
    }
    // Version 1.4 fails this test, 1.5 and 2.0 pass; without a reply there is no version and the
    // fallback below serves.
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
        // The last argument, 1, asks for active monitors only.
        XcbReply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
            connection.get(), xcb_randr_get_monitors(connection.get(), connection.root(), 1), nullptr));
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(
                    connection.get(), xcb_get_atom_name(connection.get(), it.data->name), nullptr));
                // The name in the reply has no terminating zero, so its length is passed along. A
                // monitor whose name cannot be read is listed with an empty one.
                std::string text =
                    name ? std::string(xcb_get_atom_name_name(name.get()),
                                       static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())))
                         : std::string();
                displays.push_back(X11Display{std::move(text), it.data->name, it.data->x, it.data->y, it.data->width,
                                              it.data->height});
            }
        }
    }
    // Serves when RandR is absent, too old, gives no reply or names no monitor, so the result
    // holds at least one entry. This one spans the whole screen from 0, 0 and has no monitor atom.
    if (displays.empty()) {
        const xcb_screen_t& screen = connection.screen();
        displays.push_back(X11Display{"Screen", XCB_ATOM_NONE, 0, 0, screen.width_in_pixels, screen.height_in_pixels});
    }
    return displays;
}

}  // namespace ruvel
