#pragma once
// Where the program's files live: the user's home, the application folder
// (with the settings, tokens, state, lock, models and key files), the archive
// folder and the folder of the old background agent's systemd units. Values;
// derived locations are computed on each use. Nothing here fails.

#include <filesystem>
#include <optional>
#include <string_view>

#include "Models/ModelProvider.h"

namespace ruvel {

struct Paths {
    std::filesystem::path userHome;
    // $XDG_DATA_HOME/ruvel (~/.local/share/ruvel), or the folder named by RUVEL_HOME.
    std::filesystem::path appSupport;
    // settings.json in the application folder, or the explicit settings file.
    std::filesystem::path settingsFile;
    // The settings' data_dir with "~" expanded.
    std::filesystem::path archive;
    // ~/.config/systemd/user, where the old background agent's units lie.
    std::filesystem::path userUnits;

    std::filesystem::path tokens() const { return appSupport / "tokens.json"; }
    std::filesystem::path state() const { return appSupport / "state.json"; }
    std::filesystem::path syncLock() const { return appSupport / "sync.lock"; }
    // The folder of the on-device speech models.
    std::filesystem::path models() const { return appSupport / "models"; }
    // "<provider>.key" in the application folder; none for the local server.
    std::optional<std::filesystem::path> modelKey(ModelProvider provider) const;
    // The old background agent's service unit and its timer.
    std::filesystem::path legacyUnit() const { return userUnits / "net.tovan.ruvel.service"; }
    std::filesystem::path legacyTimer() const { return userUnits / "net.tovan.ruvel.timer"; }

    bool operator==(const Paths&) const = default;
};

// The name of the protected location ("Documents", "Desktop", "Downloads",
// "iCloud Drive", "a cloud storage folder") that is, or holds, `folder`;
// none otherwise. Components are compared exactly, after "." and ".." are resolved.
std::optional<std::string_view> protectedLocation(const std::filesystem::path& folder,
                                                  const std::filesystem::path& userHome);

}  // namespace ruvel
