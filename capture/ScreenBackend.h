#pragma once
// The screen capture of this session, chosen once at its first use: the
// desktop portal in a Wayland session (WAYLAND_DISPLAY) whose portal offers
// ScreenCast, else the X server at DISPLAY when it answers, else none, whose
// picks fail with -3821 ("picker failed") and whose preflight says no. The
// picker and the source of one backend belong together: a source streams only
// what its own picker gave.

#include <memory>

#include "Base/Environment.h"
#include "Record/ScreenPicker.h"
#include "Record/ScreenSource.h"
#include "capture/ScreenChooser.h"

namespace ruvel {

struct ScreenBackend {
    std::shared_ptr<ScreenPicker> picker;
    std::shared_ptr<ScreenSource> source;
};

// Asks the portal on DBUS_SESSION_BUS_ADDRESS (the user's session bus when
// unset) and the X server; the X picker shows its listing in `chooser`.
ScreenBackend chooseScreenBackend(const Environment& environment, std::shared_ptr<ScreenChooser> chooser);

}  // namespace ruvel
