/*
 * Lists the archive tree level by level, from the root through years to months. Each level is
 * opened, read to its end, sorted and closed before the next is entered, so no folder stays open
 * during the descent. A failed listing is thrown and ends the whole walk.
 */
#include "Archive/ArchiveWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "Archive/ArchiveError.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

bool isDigits(std::string_view name, std::size_t count) {
    return name.size() == count && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Some file systems report no entry type, and then the entry itself is examined. Links are not
// followed there, so a link is no folder by either route.
bool isFolder(DIR* dir, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat info {};
    return ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void failListing(int code) { throw ArchiveError::fileSystem(FileSystemError("readdir", code)); }

}  // namespace

OpenFolder openFolder(const fs::path& folder) {
    OpenFolder dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        // Kept before stat can overwrite errno. When stat succeeds the folder exists but would not
        // open, and this first error is the one reported.
        int code = errno;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) return dir;
        failListing(code);
    }
    return dir;
}

std::vector<std::string> subdirectoryNames(DIR* folder) {
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared every round because isFolder may have set it.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) failListing(errno);
            break;
        }
        // The dot test drops "." and ".." as well as staging folders.
        if (entry->d_name[0] == '.' || !isFolder(folder, entry)) continue;
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> subdirectories(const fs::path& folder) {
    const OpenFolder dir = openFolder(folder);
    if (!dir) return {};
    std::vector<fs::path> folders;
    for (const auto& name : subdirectoryNames(dir.get())) folders.push_back(folder / name);
    return folders;
}

// With names of fixed width, byte order is also date order.
std::vector<fs::path> monthFolders(const fs::path& root) {
    std::vector<fs::path> months;
    for (const auto& year : subdirectories(root)) {
        if (!isDigits(year.filename().native(), 4)) continue;
        for (const auto& month : subdirectories(year)) {
            if (isDigits(month.filename().native(), 2)) months.push_back(month);
        }
    }
    return months;
}

}  // namespace ruvel
