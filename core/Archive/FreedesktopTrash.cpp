/*
 * Moves a file or folder into a freedesktop.org trash by renaming it. move() resolves the links
 * above the item, lets placeFor() choose and create a trash on the item's own device, then tries
 * numbered names until one is free in both "info" and "files". The info file is created first and
 * serves as the claim on a name; it is removed again when the rename fails. fail() turns an errno
 * into the FileSystemError the caller sees.
 */
#include "Archive/FreedesktopTrash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Base/FileSystemError.h"
#include "Base/ScopeExit.h"
#include "Files/ExclusiveRename.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view infoExtension = ".trashinfo";
constexpr std::size_t maxNameBytes = 255;
constexpr int maxCollisions = 100000;

[[noreturn]] void fail(int code) { throw FileSystemError("trash", code); }

// Uses lstat, so a link is described as itself. makeFolder() relies on this to refuse a link
// standing where a trash folder belongs.
struct stat statOrFail(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) fail(errno);
    return info;
}

void makeFolder(const fs::path& folder) {
    // EEXIST is no error, as the folder may remain from an earlier move; the check below still
    // rejects a file or link of that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(errno);
    struct stat info = statOrFail(folder);
    if (!S_ISDIR(info.st_mode)) fail(ENOTDIR);
}

// The trash's own folders; the trash folder itself must be ours and real.
void prepareTrash(const fs::path& trash) {
    makeFolder(trash);
    struct stat info = statOrFail(trash);
    if (info.st_uid != ::getuid()) fail(EACCES);
    makeFolder(trash / "files");
    makeFolder(trash / "info");
}

// The top of the mount that holds `item`: the highest folder on its device.
fs::path mountTop(const fs::path& item, dev_t device) {
    // Climbs while the parent is on the same device. For /mnt/usb/a/b.txt on a mount at /mnt/usb,
    // it goes from /mnt/usb/a to /mnt/usb and stops, since /mnt lies on another device. At "/"
    // has_relative_path() is false, which also ends the loop.
    fs::path top = item.parent_path();
    while (top.has_relative_path()) {
        fs::path parent = top.parent_path();
        struct stat info {};
        if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
        top = parent;
    }
    return top;
}

struct TrashPlace {
    fs::path trash;
    fs::path top;  // empty for the home trash, whose info paths are absolute
};

TrashPlace placeFor(const fs::path& item, dev_t device, const fs::path& homeTrash) {
    std::error_code ignored;  // a missing parent shows as the trash folder's own failure
    fs::create_directories(homeTrash.parent_path(), ignored);
    prepareTrash(homeTrash);
    // The home trash must exist before its device can be read, so it is created even when the item
    // goes to a mount's trash. A rename cannot cross devices, hence the comparison.
    if (statOrFail(homeTrash).st_dev == device) return {homeTrash, {}};

    fs::path top = mountTop(item, device);
    std::string uid = std::to_string(::getuid());
    struct stat shared {};
    fs::path sharedTrash = top / ".Trash";
    // The shared folder must be a real directory with the sticky bit, which keeps users from
    // renaming or removing one another's entries. Otherwise uid 1000 gets ".Trash-1000" at the top
    // of the mount.
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        prepareTrash(sharedTrash / uid);
        return {sharedTrash / uid, top};
    }
    prepareTrash(top / (".Trash-" + uid));
    return {top / (".Trash-" + uid), top};
}

std::string percentEncoded(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // As unsigned char, c >> 4 stays within 0 to 15 and can index the digits. The UTF-8 bytes C3
    // A9 become "%C3%A9".
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xf]);
        }
    }
    return out;
}

void appendPadded(std::string& out, int value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    if (int(digits.size()) < width) out.append(std::size_t(width) - digits.size(), '0');
    out += digits;
}

// The name in the trash for collision number n, short enough for its info file.
std::string trashName(const std::string& base, int n) {
    std::string suffix;
    if (n > 1) suffix.append(".").append(std::to_string(n));
    // The info file adds ".trashinfo" to the same name, so that length is reserved too: for n = 2
    // the base gets 255 - 10 - 2 = 243 bytes. A longer base is cut there, then back to the start
    // of a UTF-8 character so that none is split.
    std::size_t room = maxNameBytes - infoExtension.size() - suffix.size();
    std::size_t length = base.size();
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(base[length]) & 0xC0) == 0x80) --length;
    }
    return base.substr(0, length) + suffix;
}

// Writes the info file; false when that name is already taken.
bool reserve(const fs::path& infoFile, const std::string& contents) {
    // O_EXCL makes the creation itself the test for a free name, so two processes cannot both
    // claim it.
    FileDescriptor fd(::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        if (errno == EEXIST) return false;
        fail(errno);
    }
    // Until dismiss(), a failed write or fsync removes the incomplete info file.
    ScopeExit removeInfo([&] { ::unlink(infoFile.c_str()); });
    try {
        writeAll(fd.get(), contents.data(), contents.size());
    } catch (const FileSystemError& failure) {
        fail(failure.code());
    }
    if (::fsync(fd.get()) != 0) fail(errno);
    removeInfo.dismiss();
    return true;
}

// The item's absolute path with every link above it resolved; the item itself
// stays as it is (a link goes to the trash as a link). Where the item really
// lies decides its mount and the path its info file records.
fs::path resolved(const fs::path& given) {
    fs::path item = fs::absolute(given).lexically_normal();
    if (!item.has_filename()) item = item.parent_path();
    std::unique_ptr<char, void (*)(void*)> parent(::realpath(item.parent_path().c_str(), nullptr), std::free);
    if (!parent) fail(errno);
    return fs::path(parent.get()) / item.filename();
}

}  // namespace

fs::path homeTrashFolder(const Environment& environment) {
    if (auto dataHome = environmentValue(environment, EnvironmentKey::dataHome); dataHome && dataHome->front() == '/') {
        return fs::path(*dataHome) / "Trash";
    }
    return currentUserHome(environment) / ".local" / "share" / "Trash";
}

std::string trashInfo(const std::string& path, const LocalTime& deletedAt) {
    std::string out = "[Trash Info]\nPath=" + percentEncoded(path) + "\nDeletionDate=";
    appendPadded(out, deletedAt.year, 4);
    out.push_back('-');
    appendPadded(out, deletedAt.month, 2);
    out.push_back('-');
    appendPadded(out, deletedAt.day, 2);
    out.push_back('T');
    appendPadded(out, deletedAt.hour, 2);
    out.push_back(':');
    appendPadded(out, deletedAt.minute, 2);
    out.push_back(':');
    appendPadded(out, deletedAt.second, 2);
    out.push_back('\n');
    return out;
}

FreedesktopTrash::FreedesktopTrash(fs::path homeTrash, TimeZone zone, WallClock clock)
    : homeTrash_(std::move(homeTrash)), zone_(std::move(zone)), clock_(std::move(clock)) {}

fs::path FreedesktopTrash::move(const fs::path& given) const {
    const fs::path item = resolved(given);
    struct stat info = statOrFail(item);
    TrashPlace place = placeFor(item, info.st_dev, homeTrash_);

    // Relative to the mount's top, the path still holds when the disk is mounted elsewhere: with
    // top /mnt/usb, /mnt/usb/a/b.txt is recorded as "a/b.txt".
    std::string recorded = place.top.empty() ? item.string() : item.lexically_relative(place.top).string();
    std::string contents = trashInfo(recorded, localTime(clock_.now(), zone_));

    std::string base = item.filename().string();
    for (int n = 1; n <= maxCollisions; ++n) {
        std::string name = trashName(base, n);
        fs::path infoFile = place.trash / "info" / (name + std::string(infoExtension));
        fs::path target = place.trash / "files" / name;
        if (!reserve(infoFile, contents)) continue;
        int code = renameNoReplace(item, target);
        // Where the exclusive rename is unavailable, an occupied target is looked for first and
        // treated as EEXIST, because a plain rename() would replace an existing file.
        if (cannotRenameExclusively(code)) {
            struct stat existing {};
            if (::lstat(target.c_str(), &existing) == 0) {
                code = EEXIST;
            } else {
                code = ::rename(item.c_str(), target.c_str()) == 0 ? 0 : errno;
            }
        }
        if (code == 0) return target;
        ::unlink(infoFile.c_str());
        // An occupied name in "files" leads to the next number, such as "report.pdf.2"; another
        // error ends the move.
        if (code != EEXIST && code != ENOTEMPTY) fail(code);
    }
    fail(EEXIST);
}

}  // namespace ruvel
