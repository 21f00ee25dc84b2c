#pragma once
// What an X server offers to record: its windows and its displays.
// Windows come from the window manager's _NET_CLIENT_LIST, titled by
// _NET_WM_NAME or else WM_NAME; without a window manager, the root's mapped
// children stand in. Only the windows a person would film are listed: the
// normal ones (_NET_WM_WINDOW_TYPE), not the desktop, its docks and panels,
// menus, tool windows or dialogs. Windows of process `ownPid` (_NET_WM_PID)
// are left out, as the recorder does not film itself. Displays are the RandR
// monitors, or else the whole root. Windows that vanish while they are
// listed are left out; nothing here fails.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "capture/XcbConnection.h"

namespace ruvel {

struct X11Window {
    xcb_window_t id = 0;
    std::string title;  // UTF-8
    int width = 0;
    int height = 0;

    bool operator==(const X11Window&) const = default;
};

struct X11Display {
    std::string name;
    xcb_atom_t monitor = XCB_ATOM_NONE;  // the RandR monitor's name; none for the whole root
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const X11Display&) const = default;
};

std::vector<X11Window> listWindows(const XcbConnection& connection, pid_t ownPid);
std::vector<X11Display> listDisplays(const XcbConnection& connection);

}  // namespace ruvel
