#include "Files/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "Base/FileSystemError.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

std::optional<std::string> readDocumentIfPresent(const std::filesystem::path& file, std::size_t maxBytes) {
    // Non-blocking so that opening a FIFO without a writer returns at once;
    // regular files ignore the flag.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd && errno == ENOENT) return std::nullopt;
    if (!fd) throw FileSystemError("open", errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw FileSystemError("open", errno);
    if (!S_ISREG(info.st_mode)) throw FileSystemError("open", EINVAL);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw FileSystemError("read", EFBIG);

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char block[65536];
    // The file may grow while it is read: the bound holds for what is read.
    while (std::size_t count = readSome(fd.get(), block, sizeof block)) {
        if (count > maxBytes - content.size()) throw FileSystemError("read", EFBIG);
        content.append(block, count);
    }
    return content;
}

std::string readDocument(const std::filesystem::path& file, std::size_t maxBytes) {
    if (auto content = readDocumentIfPresent(file, maxBytes)) return std::move(*content);
    throw FileSystemError("open", ENOENT);
}

}  // namespace ruvel
