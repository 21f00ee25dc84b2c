#pragma once
// Owns one open file descriptor and closes it on destruction, ignoring any
// error of the close. Also the loops that read and write a whole buffer.

#include <sys/types.h>

#include <cstddef>
#include <utility>

namespace ruvel {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// Writes all of `size` bytes, retrying short writes and EINTR; throws
// FileSystemError("write", errno) on failure.
void writeAll(int fd, const void* data, std::size_t size);
// Reads up to `size` bytes, retrying EINTR; 0 at the end of the file; throws
// FileSystemError("read", errno) on failure.
std::size_t readSome(int fd, void* data, std::size_t size);

}  // namespace ruvel
