/*
 * Puts FIFOs, links, folders and sockets where a test wants them and gets tests out of waits on
 * them. OutsideFiles fills a folder with link targets; put() makes the odd entry elsewhere, and
 * state() sums up the folder so that a test can compare it before and after. endedWithin() turns a
 * hang into a plain false by calling an unblocking function, for which releaseFifos() can serve.
 */
#include "Support/OddFiles.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "Archive/Sha256File.h"
#include "Files/FileDescriptor.h"
#include "Support/OpusFiles.h"
#include "Support/TempDir.h"

namespace ruvel::test {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to come straight after the system call it judges.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

// A socket bound at `place`: bound under a short name first, as a socket's
// path has a small limit, then moved there.
void makeSocket(const fs::path& folder, const fs::path& place) {
    const fs::path shortName = folder / "socket";
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    check(static_cast<bool>(socket), "socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, since strcpy also writes the terminating null.
    check(shortName.native().size() < sizeof address.sun_path, "socket path");
    std::strcpy(address.sun_path, shortName.c_str());
    check(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
    fs::rename(shortName, place);
}

}  // namespace

std::string describe(OddFile kind) {
    switch (kind) {
    case OddFile::fifo: return "a FIFO";
    case OddFile::linkToFifo: return "a link to a FIFO outside";
    case OddFile::linkToOutsideFile: return "a link to a file outside";
    case OddFile::linkToDevZero: return "a link to /dev/zero";
    case OddFile::folder: return "a folder";
    case OddFile::socket: return "a socket";
    }
    // Reached only by a value outside the enumeration, as the switch returns for each kind.
    return "?";
}

OutsideFiles::OutsideFiles(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    check(::mkfifo((folder_ / "fifo").c_str(), 0600) == 0, "mkfifo");
    writeOpusPackets(folder_ / "audio.ogg", 150);
    writeFile(folder_ / "video.mov", std::string(4096, 'm'));
}

// `file` matters for linkToOutsideFile alone. A FIFO or link throws when `place` is already taken.
void OutsideFiles::put(OddFile kind, const fs::path& place, const std::string& file) const {
    switch (kind) {
    case OddFile::fifo: check(::mkfifo(place.c_str(), 0600) == 0, "mkfifo"); return;
    case OddFile::linkToFifo: fs::create_symlink(folder_ / "fifo", place); return;
    case OddFile::linkToOutsideFile: fs::create_symlink(folder_ / file, place); return;
    case OddFile::linkToDevZero: fs::create_symlink("/dev/zero", place); return;
    case OddFile::folder: fs::create_directory(place); return;
    // The socket is born in folder_ and renamed, so `place` must be on the same file system.
    case OddFile::socket: makeSocket(folder_, place); return;
    }
}

std::map<std::string, std::string> OutsideFiles::state() const {
    std::map<std::string, std::string> entries;
    for (const std::string& name : namesIn(folder_)) {
        // Looks at the entry itself and not at a link's target. Only regular files are then read,
        // as opening the FIFO to read would block.
        const fs::file_status status = fs::symlink_status(folder_ / name);
        if (status.type() == fs::file_type::regular) {
            entries[name] = "file " + sha256File(folder_ / name);
        } else {
            entries[name] = "type " + std::to_string(static_cast<int>(status.type()));
        }
    }
    return entries;
}

void releaseFifos(const fs::path& root) {
    // Errors are dropped because entries may vanish during the walk; a failed step ends the walk
    // instead of throwing.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->symlink_status(ignored).type() != fs::file_type::fifo) continue;
        // Fails at once when nobody reads; a blocked reader counts as one.
        FileDescriptor writer(::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
}

bool endedWithin(std::chrono::milliseconds limit, const std::function<bool(std::chrono::milliseconds)>& wait,
                 const std::function<void()>& unblock) {
    if (wait(limit)) return true;
    // Unblocking is repeated because the work may block again, or may not yet have reached its
    // open when the first call comes. 600 waits of 100 ms make the minute, after which aborting is
    // the only way out of a stuck thread.
    for (int attempt = 0; attempt < 600; ++attempt) {
        unblock();
        if (wait(std::chrono::milliseconds(100))) return false;
    }
    std::cerr << "still blocked a minute after the unblocking began\n";
    std::abort();
}

}  // namespace ruvel::test
