/*
 * Answers path questions through stat, which follows links, so a dangling link does not exist and
 * a link equals its target.
 */
#include "Archive/FolderPaths.h"

#include <sys/stat.h>

namespace ruvel {

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    // "a/b/" has an empty filename, so its parent "a/b" is returned.
    return path.has_filename() ? path : path.parent_path();
}

}  // namespace ruvel
