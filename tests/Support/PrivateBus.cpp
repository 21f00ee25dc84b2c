/*
 * Starts a dbus-daemon on a socket in the object's own temporary folder, and lets the constructor
 * return only once that socket takes connections. The configuration file is written first, because
 * its path goes on the daemon's command line. The constructor then probes the socket with
 * short-lived connections until one succeeds, the daemon ends or ten seconds pass.
 */
#include "Support/PrivateBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ruvel::test {

namespace {

std::vector<std::string> daemonArguments(const TempDir& folder) {
    const auto config = folder / "bus.conf";
    writeFile(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + (folder / "bus").string() +
                          R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    return {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()};
}

bool accepts(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the field holds; the zeroed struct supplies the terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// The folder is declared before the address and the daemon, so it exists when both are built from
// it and is removed only after the daemon has gone.
PrivateBus::PrivateBus()
    : address_("unix:path=" + (folder_ / "bus").string()), daemon_(daemonArguments(folder_), folder_ / "daemon.log") {
    const std::string socketPath = (folder_ / "bus").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(socketPath)) {
        // A daemon that has ended fails here at once instead of using up the ten seconds.
        if (!daemon_.running() || std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("dbus-daemon did not start: " + readFile(folder_ / "daemon.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ruvel::test
