/*
 * Answers two questions about this machine by trying the operation itself: one function binds and
 * listens on a loopback port, the other writes and removes a small file, and both report failure
 * as false.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Base/Error.h"
#include "Files/FileDescriptor.h"
#include "Status/DiagnosticsProbes.h"

namespace ruvel::Diagnostics {

namespace {

constexpr const char* probeName = ".ruvel-doctor";

}  // namespace

bool portIsFree(std::uint16_t port) {
    const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return false;
    const int on = 1;
    (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port goes in network byte order: 8080 is 0x1F90 and is stored as the bytes 1F 90.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both calls have to succeed: with SO_REUSEADDR a bind can go through although `listen` then
    // finds the port taken.
    return ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(listener.get(), 1) == 0;
}

bool writable(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::filesystem::path probe = folder / probeName;
    // Whatever bears the name goes first (a link is removed, never followed);
    // a folder of that name cannot be removed this way and fails the probe.
    if (::unlink(probe.c_str()) != 0 && errno != ENOENT) return false;
    FileDescriptor file(::open(probe.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600));
    if (!file) return false;
    try {
        // Creating an empty file can work on a full disk, so two bytes are written too.
        writeAll(file.get(), "ok", 2);
    } catch (const Error&) {
        file.reset();
        ::unlink(probe.c_str());
        return false;
    }
    file.reset();
    // The removal counts as well: a probe file that cannot be deleted makes the answer false.
    return ::unlink(probe.c_str()) == 0;
}

}  // namespace ruvel::Diagnostics
