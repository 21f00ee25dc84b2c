/*
 * Opens a new file for an AudioFile to own, then writes and flushes through that descriptor.
 */
#include "Audio/AudioFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Base/FileSystemError.h"

namespace ruvel {

AudioFile AudioFile::create(const std::filesystem::path& path, unsigned mode) {
    // O_EXCL makes an existing name fail, so an earlier file is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw FileSystemError("open", errno);
    return AudioFile(fd);
}

void AudioFile::write(std::span<const std::uint8_t> bytes) { writeAll(fd_.get(), bytes.data(), bytes.size()); }

void AudioFile::sync() {
    if (::fsync(fd_.get()) != 0) throw FileSystemError("fsync", errno);
}

}  // namespace ruvel
