#include "Audio/AudioFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystemError.h"

namespace ruvel {

AudioFile AudioFile::create(const std::filesystem::path& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw FileSystemError("open", errno);
    return AudioFile(fd);
}

void AudioFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", errno);
        }
        done += std::size_t(n);
    }
}

void AudioFile::sync() {
    if (::fsync(fd_) != 0) throw FileSystemError("fsync", errno);
}

void AudioFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace ruvel
