/*
 * Checks what a file is once it is open, then reads or maps it whole. readWhole and MappedFile
 * both start with openRegularFile, which judges the open descriptor and not the path, so the file
 * checked is the file read. FolderFiles tests names against one folder descriptor, and
 * ensurePrivateFolder prepares a folder for its owner alone.
 */
#include "Files/FileAccess.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Base/FileSystemError.h"
#include "Files/Atomic.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

bool isRegularFile(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// O_PATH yields a descriptor that serves only as a starting point for lookups. A failed open
// leaves it invalid, and isRegularFile then answers false.
FolderFiles::FolderFiles(const std::filesystem::path& folder)
    : folder_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

bool FolderFiles::isRegularFile(std::string_view name, std::string_view subfolder) const {
    // The relative path in one buffer per thread.
    thread_local std::string relative;
    // assign drops the previous call's text but keeps the memory. Subfolder "x" and name "a.wav"
    // give "x/a.wav".
    relative.assign(subfolder);
    if (!relative.empty()) relative.push_back('/');
    relative.append(name);
    struct stat info {};
    return folder_ && ::fstatat(folder_.get(), relative.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

FileDescriptor openRegularFile(const std::filesystem::path& file, struct stat& info, Links links) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    FileDescriptor owner(::open(file.c_str(), flags));
    if (!owner) throw FileSystemError("open", errno);
    if (::fstat(owner.get(), &info) != 0) throw FileSystemError("fstat", errno);
    if (S_ISDIR(info.st_mode)) throw FileSystemError("read", EISDIR);
    if (!S_ISREG(info.st_mode)) throw FileSystemError("read", EINVAL);
    return owner;
}

namespace {

template <class Bytes>
Bytes readWhole(const std::filesystem::path& file, std::size_t maxBytes) {
    struct stat info {};
    FileDescriptor owner = openRegularFile(file, info);
    if (std::uint64_t(info.st_size) > maxBytes) throw FileSystemError("read", EFBIG);
    Bytes content;
    content.reserve(std::size_t(info.st_size));
    char buffer[64 * 1024];
    while (std::size_t count = readSome(owner.get(), buffer, sizeof buffer)) {
        // The content never exceeds maxBytes, so the subtraction cannot wrap. With a bound of 100
        // and 90 bytes held, a block of 11 is refused.
        if (count > maxBytes - content.size()) throw FileSystemError("read", EFBIG);
        content.insert(content.end(), buffer, buffer + count);
    }
    return content;
}

}  // namespace

std::string readWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
    return readWhole<std::string>(file, maxBytes);
}

std::vector<std::uint8_t> readWholeFileBytes(const std::filesystem::path& file, std::size_t maxBytes) {
    return readWhole<std::vector<std::uint8_t>>(file, maxBytes);
}

MappedFile::MappedFile(const std::filesystem::path& file, Links links) {
    struct stat info {};
    FileDescriptor owner = openRegularFile(file, info, links);
    // mmap rejects a length of zero, so an empty file keeps the null pointer and the destructor
    // has nothing to unmap.
    if (info.st_size == 0) return;
    void* mapped = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, owner.get(), 0);
    if (mapped == MAP_FAILED) throw FileSystemError("mmap", errno);
    // The mapping stays valid after the descriptor closes at the end of the constructor.
    data_ = mapped;
    size_ = std::size_t(info.st_size);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

void ensurePrivateFolder(const std::filesystem::path& folder) {
    // Folders above get the ordinary mode; only the last one becomes 0700.
    if (folder.has_parent_path() && folder.parent_path() != folder) createFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        int code = errno;
        struct stat info {};
        if (code != EEXIST || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw FileSystemError("mkdir", code);
        }
    }
    // Needed for a folder that already existed, whose mode mkdir left alone.
    if (::chmod(folder.c_str(), 0700) != 0) throw FileSystemError("chmod", errno);
}

}  // namespace ruvel
