/*
 * Replaces a file in one step: the bytes go to a temporary file in the target's own folder, are
 * flushed, and only then renamed over the target. Missing folders are made first, and the
 * temporary file is removed when writing or renaming fails. Failed system calls throw
 * FileSystemError with the call's name and errno.
 */
#include "Atomic.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "FileSystemError.h"

namespace ruvel {

namespace {

// Owns one descriptor; closing ignores the result, as nothing useful can follow.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int openOrThrow(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) throw FileSystemError("open", errno);
    return fd;
}

void flush(int fd) {
    if (::fsync(fd) != 0) throw FileSystemError("fsync", errno);
}

// One call may take only part of the bytes: if 4 of 10 are written, the loop goes on with the
// remaining 6.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::uint32_t randomNumber() {
    std::uint32_t value = 0;
    for (;;) {
        ssize_t got = ::getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value)) return value;
        if (got < 0 && errno != EINTR) throw FileSystemError("getrandom", errno);
    }
}

// A failed open created nothing (a name collision is someone else's file), so
// only failures after it remove the temporary file.
void writeTemporary(std::string_view bytes, const std::filesystem::path& temporary, std::optional<mode_t> mode) {
    Descriptor file(openOrThrow(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(Atomic::defaultMode)));
    try {
        // The umask can clear bits of the mode given to open, so an explicitly requested mode is
        // set again exactly.
        if (mode && ::fchmod(file.get(), *mode) != 0) throw FileSystemError("fchmod", errno);
        writeAll(file.get(), bytes);
        flush(file.get());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace

// Tries the full path first and climbs only on ENOENT: for a/b/c with just a present, the
// recursion makes a/b, then c is tried again.
void createFolders(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    if (::mkdir(folder.c_str(), 0777) == 0) return;
    int code = errno;
    if (code == ENOENT) {
        auto parent = folder.parent_path();
        if (parent != folder && !parent.empty()) {
            createFolders(parent);
            if (::mkdir(folder.c_str(), 0777) == 0) return;
            code = errno;
        }
    }
    // Someone else may have made the folder meanwhile. stat follows links, so a link to a folder
    // counts; a plain file keeps the error.
    if (code == EEXIST) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    }
    throw FileSystemError("mkdir", code);
}

std::filesystem::path Atomic::temporaryURL(const std::filesystem::path& target, std::uint32_t random) {
    char hex[8];
    auto [end, ec] = std::to_chars(hex, hex + sizeof hex, random, 16);
    // to_chars writes no leading zeros, so 0x1a2b needs four of them to become 00001a2b.
    std::string digits(static_cast<std::size_t>(8 - (end - hex)), '0');
    digits.append(hex, end);
    return target.parent_path() / ("." + target.filename().string() + ".tmp-" + digits);
}

std::filesystem::path Atomic::temporaryURL(const std::filesystem::path& target) {
    return temporaryURL(target, randomNumber());
}

void Atomic::write(std::string_view bytes, const std::filesystem::path& target, std::optional<mode_t> mode) {
    createFolders(target.parent_path());
    auto temporary = temporaryURL(target);
    writeTemporary(bytes, temporary, mode);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved before unlink, which may overwrite errno.
        int code = errno;
        ::unlink(temporary.c_str());
        throw FileSystemError("rename", code);
    }
    // The target is already replaced here; a bare file name has an empty parent, which stands for
    // the current folder.
    syncDirectory(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
}

void Atomic::syncFile(const std::filesystem::path& location) {
    Descriptor file(openOrThrow(location, O_RDONLY | O_CLOEXEC));
    flush(file.get());
}

}  // namespace ruvel
