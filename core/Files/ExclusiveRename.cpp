/*
 * Renames through the kernel's no-replace flag and sorts out the error codes that lead callers to
 * another way of publishing.
 */
#include "Files/ExclusiveRename.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

namespace ruvel {

int renameNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

// EEXIST is not among them, so a taken name stays an error.
bool cannotRenameExclusively(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

}  // namespace ruvel
