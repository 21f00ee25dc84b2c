#pragma once
// File access shared by the readers and writers of the program's files:
// reading a whole document with a size bound, and keeping the application
// folder private before a token, key or state file is written into it. Failures are FileSystemErrors naming
// the system call and carrying its error number.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileDescriptor.h"

namespace ruvel {

// The files read whole are the program's own small documents; anything
// larger is not one of them.
inline constexpr std::size_t maxDocumentBytes = 16 << 20;

// Whether the last part of a path may be a symbolic link.
enum class Links { follow, refuse };

// A regular file opened read-only without waiting, so a FIFO or device never
// blocks, with its status in `info`: "open" with the system's number (ENOENT
// when missing, ELOOP for a link that is refused), then "read" EISDIR for a
// folder and EINVAL for anything else that is not a regular file.
FileDescriptor openRegularFile(const std::filesystem::path& file, struct stat& info, Links links = Links::follow);

// The whole content of a regular file ("open", "read"); ENOENT when the file
// or its folder is missing. Links are followed. The file is checked once
// open, and opened without waiting, so a FIFO or device never blocks and an
// endless one is never read: a folder fails "read" with EISDIR, anything else
// that is not a regular file with EINVAL, and a file of more than `maxBytes`
// bytes (also one that grows past it while it is read) with EFBIG.
std::string readWholeFile(const std::filesystem::path& file, std::size_t maxBytes = maxDocumentBytes);
// The same read into bytes, for binary files such as audio.
std::vector<std::uint8_t> readWholeFileBytes(const std::filesystem::path& file, std::size_t maxBytes);

// A whole regular file mapped read-only, for large files read without a
// copy. Opening is openRegularFile's, then "mmap"; an empty file maps to no
// bytes. Whoever maps a file must know that nobody shortens it meanwhile.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& file, Links links = Links::follow);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// The path names a regular file, links followed; false for a folder, a
// missing path or any error.
bool isRegularFile(const std::filesystem::path& file);

// Many files of the folders inside one folder tested by name: the folder's
// path is walked once for all of them, and each file is looked up through its
// own folder's name. A folder that cannot be opened holds no files; nothing
// here throws, and tests may run on several threads at once.
class FolderFiles {
public:
    explicit FolderFiles(const std::filesystem::path& folder);
    // `name` (a plain file name) is a regular file in the folder, or in its
    // subfolder `subfolder` when one is given; links followed.
    bool isRegularFile(std::string_view name, std::string_view subfolder = {}) const;

private:
    FileDescriptor folder_;
};

// Creates the folder (with any missing folders above it) and sets it to mode
// 0700, also when it already existed ("mkdir", "chmod").
void ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace ruvel
