/*
 * Keeps one autostart entry file as the record of whether the program starts at login. The file's
 * path is worked out once, at construction; its content is read afresh by each status call, so an
 * edit made by the desktop or the user shows at the next one. Adding writes an entry for whatever
 * executable the injected callable names, and status reads the same file back through the desktop
 * entry helpers.
 */
#include "Platform/AutostartLoginItem.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "Base/FileSystemError.h"
#include "Files/Atomic.h"
#include "Files/FileAccess.h"
#include "Platform/DesktopEntry.h"

namespace ruvel {

namespace {

// An autostart entry is a few lines; anything larger is not ours to judge.
constexpr std::size_t maxEntryBytes = 64 << 10;

std::filesystem::path autostartEntry(const Environment& environment) {
    const std::optional<std::string> config = environmentValue(environment, EnvironmentKey::configHome);
    const std::filesystem::path base =
        config && config->front() == '/' ? std::filesystem::path(*config) : currentUserHome(environment) / ".config";
    return base / "autostart" / "net.tovan.ruvel.desktop";
}

bool isExecutableFile(const std::filesystem::path& program) {
    // The execute bit alone would accept a folder, where it means permission to enter, so a
    // regular file is asked for first.
    return program.is_absolute() && isRegularFile(program) && ::access(program.c_str(), X_OK) == 0;
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(const Environment& environment, Executable executable)
    : entry_(autostartEntry(environment)), executable_(std::move(executable)) {}

LoginItem::Status AutostartLoginItem::status() const {
    try {
        // Called just for its exception: without a known executable the answer is notFound,
        // whatever the entry says.
        executable_();
    } catch (const FileSystemError&) {
        return Status::notFound;
    }
    std::string entry;
    try {
        entry = readWholeFile(entry_, maxEntryBytes);
    } catch (const FileSystemError&) {
        return Status::notRegistered;
    }
    const std::optional<std::string> hidden = desktopEntryValue(entry, "Hidden");
    const std::optional<std::string> enabled = desktopEntryValue(entry, "X-GNOME-Autostart-enabled");
    // An absent key compares unequal to each of these texts, so an entry without both keys counts
    // as switched on.
    if (hidden == "true" || hidden == "1" || enabled == "false" || enabled == "0") return Status::notRegistered;
    const std::optional<std::string> exec = desktopEntryValue(entry, "Exec");
    const std::optional<std::string> program = exec ? desktopExecProgram(*exec) : std::nullopt;
    // The program need not be the running one: an entry for another copy that still exists counts
    // as enabled too.
    return program && isExecutableFile(*program) ? Status::enabled : Status::notFound;
}

void AutostartLoginItem::add() {
    // Asked before the write, so that a failure here leaves an existing entry as it was.
    const std::filesystem::path program = executable_();
    Atomic::write("[Desktop Entry]\nType=Application\nName=Ruvel\nExec=" + desktopExecValue(program.string()) +
                      "\nTerminal=false\n",
                  entry_);
}

bool AutostartLoginItem::remove() {
    if (::unlink(entry_.c_str()) == 0) return true;
    if (errno != ENOENT) throw FileSystemError("unlink", errno);
    return false;
}

std::filesystem::path AutostartLoginItem::runningExecutable() {
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    if (length < 0) throw FileSystemError("readlink", errno);
    // readlink cuts a long target silently and adds no terminating zero. A completely filled
    // buffer may therefore hold a cut path and is refused, and the string below is built from the
    // length.
    if (static_cast<std::size_t>(length) == sizeof target) throw FileSystemError("readlink", ENAMETOOLONG);
    // A program deleted or replaced since it started reads "<path> (deleted)".
    std::filesystem::path program(std::string(target, static_cast<std::size_t>(length)));
    if (!isRegularFile(program)) throw FileSystemError("stat", ENOENT);
    return program;
}

}  // namespace ruvel
