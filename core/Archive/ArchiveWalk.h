#pragma once
// Walking the archive tree: the non-hidden subfolders of a folder, and the
// month folders (4-digit year, 2-digit month) under the root. A folder that
// does not exist lists as empty; one that exists but cannot be listed throws
// ArchiveError "readdir".

#include <dirent.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ruvel {

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder opened for listing, and for opening its files relative to it
// (dirfd); null when it does not exist.
OpenFolder openFolder(const std::filesystem::path& folder);
// The names of the folder's subfolders, sorted by their bytes; entries
// beginning with "." and anything that is not a folder (links included) are
// left out. Reads the open folder from where it stands.
std::vector<std::string> subdirectoryNames(DIR* folder);
// The same subfolders as paths.
std::vector<std::filesystem::path> subdirectories(const std::filesystem::path& folder);
// root/YYYY/MM in order.
std::vector<std::filesystem::path> monthFolders(const std::filesystem::path& root);

}  // namespace ruvel
