/*
 * Asks statvfs about a folder and, while the path is missing, retries with its parent until one
 * answers or none is left.
 */
#include "Record/VideoSpace.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

namespace ruvel::VideoSpace {

std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) {
    std::filesystem::path at = folder.lexically_normal();
    // Each step drops one component, so the walk ends at the root.
    for (;;) {
        struct statvfs volume {};
        int result;
        do {
            result = ::statvfs(at.c_str(), &volume);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            const auto blockSize = static_cast<std::uint64_t>(volume.f_frsize);
            const auto blocks = static_cast<std::uint64_t>(volume.f_bavail);
            // Checked before multiplying: a wrapped product could pass for a nearly full volume
            // instead of an unknown value.
            if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) return std::nullopt;
            return blocks * blockSize;
        }
        // Only a missing path climbs; after another error, such as EACCES, an ancestor could lie
        // on a different volume.
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (at.has_filename() && at.has_parent_path() && at.parent_path() != at) {
            at = at.parent_path();
        } else if (!at.has_filename() && at.has_relative_path()) {
            at = at.parent_path();  // "a/b/" to "a/b"
        } else {
            return std::nullopt;
        }
    }
}

}  // namespace ruvel::VideoSpace
