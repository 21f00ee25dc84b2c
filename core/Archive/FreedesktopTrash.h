#pragma once
// The user's Trash as the freedesktop.org Trash specification lays it out:
// the home trash "$XDG_DATA_HOME/Trash" for items on its device, the mount's
// ".Trash/<uid>" or ".Trash-<uid>" for items elsewhere, the mount being the
// one the item really lies on (links in the folders above it resolved; the
// info file records that resolved path). The ".trashinfo" is
// written first, then the item is moved under the same, unique name. Nothing is
// ever deleted or copied: every failure leaves the item where it was and throws
// FileSystemError "trash" with the errno ("trash failed: <system message>").

#include <filesystem>
#include <string>

#include "Base/Environment.h"
#include "Time/TimeZone.h"
#include "Time/WallClock.h"

namespace ruvel {

// "$XDG_DATA_HOME/Trash" when that is set and absolute, else
// "$HOME/.local/share/Trash" ($HOME when absolute, else the password database).
std::filesystem::path homeTrashFolder(const Environment& environment);

class FreedesktopTrash {
public:
    // `zone` dates the deletion in local time, as the trash info requires.
    FreedesktopTrash(std::filesystem::path homeTrash, TimeZone zone, WallClock clock = WallClock::system());

    // Moves the item into a trash and answers where it went.
    std::filesystem::path move(const std::filesystem::path& item) const;

private:
    std::filesystem::path homeTrash_;
    TimeZone zone_;
    WallClock clock_;
};

// The contents of a ".trashinfo" file; `path` is written percent-encoded.
std::string trashInfo(const std::string& path, const LocalTime& deletedAt);

}  // namespace ruvel
