#include "Archive/ArchiveFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ruvel {

ArchiveFileSystem ArchiveFileSystem::live() { return {listNames, renameNoReplace}; }

int renameNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

bool cannotRenameExclusively(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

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

}  // namespace ruvel
