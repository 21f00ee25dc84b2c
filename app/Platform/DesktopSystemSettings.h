#pragma once
// The settings pages of the running desktop, found from XDG_CURRENT_DESKTOP
// (a colon-separated list, its first known entry deciding): GNOME's control
// centre and KDE Plasma's system settings (systemsettings, or systemsettings5
// on Plasma 5). A program counts only as a regular, executable file in an
// absolute folder of PATH; the command carries that file's path and is
// started detached with an argument vector, never through a shell. Any other
// desktop has no page. Both are decided once, when made.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Base/Environment.h"
#include "Shell/SystemSettings.h"

namespace ruvel {

class DesktopSystemSettings final : public SystemSettings {
public:
    // Starts `command` (program first) detached; false when it could not be started.
    using Launcher = std::function<bool(const std::vector<std::string>& command)>;

    explicit DesktopSystemSettings(const Environment& environment, Launcher launch = startDetached);

    std::optional<std::vector<std::string>> target(SettingsPage page) const override;
    void open(SettingsPage page) override;

    static bool startDetached(const std::vector<std::string>& command);

private:
    std::array<std::optional<std::vector<std::string>>, 2> targets_;
    Launcher launch_;
};

}  // namespace ruvel
