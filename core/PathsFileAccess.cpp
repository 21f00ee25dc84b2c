/*
 * Reads whole files into memory and makes folders that only their owner can enter; a system call
 * that fails for good becomes a FileSystemError with its errno.
 */
#include "PathsFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Atomic.h"
#include "FileSystemError.h"

namespace ruvel {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string readWholeFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileSystemError("open", errno);
    // Takes over only a valid descriptor, and closes it on return and on throw alike.
    Descriptor owner(fd);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("read", errno);
        }
        if (count == 0) return content;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

void ensurePrivateFolder(const std::filesystem::path& folder) {
    if (folder.has_parent_path() && folder.parent_path() != folder) createFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Kept because stat may overwrite errno. An existing folder is accepted; a plain file of
        // that name fails with EEXIST.
        int code = errno;
        struct stat info {};
        if (code != EEXIST || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw FileSystemError("mkdir", code);
        }
    }
    // The umask can narrow mkdir's mode and an existing folder keeps its old one, so the mode is
    // set in both cases.
    if (::chmod(folder.c_str(), 0700) != 0) throw FileSystemError("chmod", errno);
}

}  // namespace ruvel
