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

namespace ruvel {

struct ArchiveFileSystem {
    // Every entry of the folder, hidden ones included, in no particular order.
    std::function<std::vector<std::string>(const std::filesystem::path& folder)> names;
    // 0 on success, else the errno; fails when the target exists.
    std::function<int(const std::filesystem::path& source, const std::filesystem::path& target)> renameExclusive;

    static ArchiveFileSystem live();
};

// renameat2 with RENAME_NOREPLACE: 0 or the errno. A plain rename would
// silently replace an empty folder at the target.
int renameNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);

// The answer of an exclusive rename on a file system that cannot do one.
bool cannotRenameExclusively(int code);

// The entry names of a folder; empty when it cannot be listed.
std::vector<std::string> listNames(const std::filesystem::path& folder);

}  // namespace ruvel
