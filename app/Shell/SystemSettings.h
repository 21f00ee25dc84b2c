#pragma once
// The desktop's own settings pages the program sends the user to: where
// notifications are turned on, and where the microphone and the computer's
// sound are chosen. A desktop may have no such page (screen capture never
// has one: the desktop asks at every capture); the views then offer no
// button, since one that does nothing would mislead. Opening never waits
// for the program and never fails: a refusal is logged.

#include <optional>
#include <string>
#include <vector>

#include "Record/CapturePermission.h"

namespace ruvel {

enum class SettingsPage { notifications, sound };

// The page where `permission` is granted; none for the screen.
std::optional<SettingsPage> settingsPage(CapturePermission permission);

class SystemSettings {
public:
    virtual ~SystemSettings() = default;
    // The command that opens `page` on this desktop, program first; none where there is none.
    virtual std::optional<std::vector<std::string>> target(SettingsPage page) const = 0;
    // Starts that command, detached; nothing without one.
    virtual void open(SettingsPage page) = 0;
};

}  // namespace ruvel
