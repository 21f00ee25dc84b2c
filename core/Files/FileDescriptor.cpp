/*
 * Closes descriptors and wraps read and write so that interrupted calls are repeated.
 */
#include "Files/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

#include "Base/FileSystemError.h"

namespace ruvel {

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    // Marks it as closed, so a later reset or the destructor cannot close a number the system has
    // since reused.
    fd_ = -1;
}

void writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", errno);
        }
        // After a short write, 300 of 1000 bytes say, the loop goes on with the remaining 700.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::size_t readSome(int fd, void* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw FileSystemError("read", errno);
    }
}

}  // namespace ruvel
