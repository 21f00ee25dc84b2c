/*
 * Picks a recording's folder by trying collision numbers from 1 upwards against one listing of the
 * month. At each number the current folder is kept, a free name is returned, or the folders of
 * that identity are read to see whose they are. Nothing is claimed, so a free name may be gone by
 * the time a caller uses it.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/ArchiveLayout.h"
#include "Archive/FolderPaths.h"

namespace ruvel {

namespace fs = std::filesystem;

Archive::FolderChoice Archive::choice(std::string_view id, Timestamp startAt,
                                      const std::optional<fs::path>& given) const {
    fs::path month = monthFolder(startAt);
    std::vector<std::string> names = fileSystem.names(month);
    // Sorted so that the first folder fit for takeover does not depend on listing order.
    std::sort(names.begin(), names.end());

    // A current folder that is gone is no folder to keep: the recording then
    // gets a folder that exists on return.
    std::optional<fs::path> current;
    if (given && pathExists(*given)) current = withoutTrailingSeparator(*given);
    // Taken from the given path even when that folder is gone, so its title suffix can pass to the
    // new name.
    std::string currentLeaf = given ? withoutTrailingSeparator(*given).filename().string() : std::string();
    bool inMonth = current && sameFile(current->parent_path(), month);

    for (std::int64_t n = 1;; ++n) {
        std::string identity = fs::path(ArchiveLayout::folderRelativePath(startAt, timeZone_, n)).filename();
        if (inMonth && ArchiveLayout::identity(currentLeaf) == identity) return {*current, false};

        std::vector<fs::path> matches;
        for (const auto& name : names) {
            if (ArchiveLayout::identity(name) == identity) matches.push_back(month / name);
        }
        if (matches.empty()) {
            std::optional<std::string_view> suffix;
            // In a folder named "My talk", "talk" is no title suffix, because "My" is not an
            // identity.
            if (given && ArchiveLayout::isIdentity(ArchiveLayout::identity(currentLeaf))) {
                suffix = ArchiveLayout::suffix(currentLeaf);
            }
            return {month / ArchiveLayout::leaf(identity, suffix), true};
        }

        bool taken = false;
        std::optional<fs::path> takeover;
        for (const auto& match : matches) {
            try {
                if (readManifest(match).id == id) return {match, false};
                taken = true;
            } catch (const ArchiveError& error) {
                // Only a folder that lost its manifest (a crash leftover) may be
                // taken over; any other manifest belongs to someone.
                if (error.kind() != ArchiveError::Kind::missingManifest) {
                    taken = true;
                } else if (!takeover) {
                    takeover = match;
                }
            }
        }
        // Otherwise the next number is tried: if another recording has "2024-03-05_0907", n = 2
        // looks at "2024-03-05_0907-2". The listing is finite, so some number finds no match and
        // ends the loop.
        if (!taken && takeover && !current) return {*takeover, false};
    }
}

}  // namespace ruvel
