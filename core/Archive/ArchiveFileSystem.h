#pragma once
// The archive's file-system seam: listing a folder and renaming without
// replacing. Folder choice and folder operations go through it so tests can
// stand in for a file system that lacks exclusive renames or races with them.
// Neither call throws: a folder that cannot be listed has no names, a failed
// rename answers its errno.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Files/ExclusiveRename.h"
#include "Files/FolderListing.h"

namespace ruvel {

struct ArchiveFileSystem {
    // Every entry of the folder, hidden ones included, in no particular order.
    std::function<std::vector<std::string>(const std::filesystem::path& folder)> names;
    // 0 on success, else the errno; fails when the target exists.
    std::function<int(const std::filesystem::path& source, const std::filesystem::path& target)> renameExclusive;

    static ArchiveFileSystem live();
};

}  // namespace ruvel
