/*
 * Reads a folder through opendir and readdir, either gathering its names or unlinking the regular
 * files a predicate picks. A folder that cannot be opened gives an empty list or 0.
 */
#include "Files/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace ruvel {

std::vector<std::string> listNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    return names;
}

std::size_t removeFilesNamed(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view name)>& matches, std::size_t maxEntries) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    const int at = ::dirfd(dir.get());
    std::size_t removed = 0;
    // Every entry read counts, "." and ".." and names that do not match included: with maxEntries
    // 3, those two can leave room for a single file.
    for (std::size_t seen = 0; seen < maxEntries; ++seen) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !matches(name)) continue;
        struct stat info {};
        // The link itself is examined, so a link to a regular file fails S_ISREG and stays.
        if (::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlinkat(at, entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace ruvel
