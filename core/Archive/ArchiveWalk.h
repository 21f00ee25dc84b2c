#pragma once
// Walking the archive tree: the non-hidden subfolders of a folder, and the
// month folders (4-digit year, 2-digit month) under the root. A folder that
// does not exist lists as empty; one that exists but cannot be listed throws
// ArchiveError "readdir".

#include <filesystem>
#include <vector>

namespace ruvel {

// Sorted by the bytes of their names; entries beginning with "." and
// anything that is not a folder (links included) are left out.
std::vector<std::filesystem::path> subdirectories(const std::filesystem::path& folder);
// root/YYYY/MM in order.
std::vector<std::filesystem::path> monthFolders(const std::filesystem::path& root);

}  // namespace ruvel
