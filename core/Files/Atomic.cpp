/*
 * Fills a temporary file beside the target, flushes it, moves it to the target name and then
 * flushes the folder. write and create share this path in replaceOrCreate and differ only in
 * whether the move may replace a file. The order matters: the content is on disk before the name
 * shows it, and the last flush makes the name itself durable. The temporary file shares the
 * target's folder because a rename cannot cross file systems.
 */
#include "Files/Atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "Base/FileSystemError.h"
#include "Base/ScopeExit.h"
#include "Base/SystemRandom.h"
#include "Files/ExclusiveRename.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

namespace {

int openOrThrow(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) throw FileSystemError("open", errno);
    return fd;
}

void flush(int fd) {
    if (::fsync(fd) != 0) throw FileSystemError("fsync", errno);
}

// A failed open created nothing (a name collision is someone else's file), so
// only failures after it remove the temporary file.
void writeTemporary(std::string_view bytes, const std::filesystem::path& temporary, std::optional<mode_t> mode) {
    // O_EXCL makes the open fail on a name already in use instead of truncating that file.
    FileDescriptor file(
        openOrThrow(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(Atomic::defaultMode)));
    ScopeExit removeTemporary([&] { ::unlink(temporary.c_str()); });
    // The mode given to open is reduced by the mask: 0664 under mask 022 creates 0644, and fchmod
    // brings back 0664.
    if (mode && ::fchmod(file.get(), *mode) != 0) throw FileSystemError("fchmod", errno);
    writeAll(file.get(), bytes.data(), bytes.size());
    flush(file.get());
    // From here on publish is responsible for removing the temporary file.
    removeTemporary.dismiss();
}

// Moves the finished temporary file to the target: 0 or the errno. The
// temporary file is gone afterwards, whatever happened.
int publish(const std::filesystem::path& temporary, const std::filesystem::path& target, bool replace) {
    ScopeExit removeTemporary([&] { ::unlink(temporary.c_str()); });
    // The errno is copied at once, before the guard's unlink can overwrite it.
    int code =
        replace ? (::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno) : renameNoReplace(temporary, target);
    if (code == 0) {
        removeTemporary.dismiss();
    } else if (!replace && cannotRenameExclusively(code)) {
        // The link leaves the temporary name behind, which the cleanup removes.
        code = ::link(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    return code;
}

void replaceOrCreate(std::string_view bytes, const std::filesystem::path& target, std::optional<mode_t> mode,
                     bool replace) {
    createFolders(target.parent_path());
    auto temporary = Atomic::temporaryPath(target);
    writeTemporary(bytes, temporary, mode);
    if (int code = publish(temporary, target, replace); code != 0) throw FileSystemError("rename", code);
    // A bare file name has an empty parent path, so the current folder is flushed instead.
    Atomic::syncDirectory(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
}

}  // namespace

// Tries the folder itself first and climbs only on ENOENT. For a/b/c with only a present, the
// first mkdir fails, the recursion makes a/b, and the second mkdir makes c.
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
    // Another process may have made the folder meanwhile, which is fine; stat tells it from a file
    // of that name.
    if (code == EEXIST) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    }
    throw FileSystemError("mkdir", code);
}

std::filesystem::path Atomic::temporaryPath(const std::filesystem::path& target, std::uint32_t random) {
    char hex[8];
    auto [end, ec] = std::to_chars(hex, hex + sizeof hex, random, 16);
    std::string name = ".";
    name.append(target.filename().string()).append(".tmp-");
    // to_chars writes no leading zeros, so they are added: 0x1a2b for a.json gives
    // .a.json.tmp-00001a2b. A 32-bit number has at most 8 hex digits and fits the buffer.
    name.append(static_cast<std::size_t>(8 - (end - hex)), '0').append(hex, end);
    return target.parent_path() / name;
}

bool Atomic::isTemporaryName(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t digits = 8;
    // The shortest match has 1 + 1 + 5 + 8 = 15 characters. The check also keeps the subtraction
    // below from wrapping around.
    if (name.size() < 1 + 1 + marker.size() + digits || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - digits - marker.size());
    if (!tail.starts_with(marker)) return false;
    return std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(marker.size()), tail.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::filesystem::path Atomic::temporaryPath(const std::filesystem::path& target) {
    std::uint32_t random = 0;
    fillRandom(&random, sizeof random);
    return temporaryPath(target, random);
}

void Atomic::write(std::string_view bytes, const std::filesystem::path& target, std::optional<mode_t> mode) {
    replaceOrCreate(bytes, target, mode, true);
}

void Atomic::create(std::string_view bytes, const std::filesystem::path& target, std::optional<mode_t> mode) {
    replaceOrCreate(bytes, target, mode, false);
}

void Atomic::syncFile(const std::filesystem::path& location) {
    // Opened read-only because a folder cannot be opened for writing, and syncDirectory comes
    // through here.
    FileDescriptor file(openOrThrow(location, O_RDONLY | O_CLOEXEC));
    flush(file.get());
}

}  // namespace ruvel
