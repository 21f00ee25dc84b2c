/*
 * Starts an X server through the test services script and learns its display number from a pipe
 * the server writes to. The constructor reports a failed pipe, start or wait in failure_, which
 * running() reads, so a test checks running() before it uses display(). The process is held as a
 * member for as long as the object lives.
 */
#include "Support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "Files/FileDescriptor.h"
#include "Support/ServiceStart.h"

namespace ruvel::test {

XvfbServer::XvfbServer(const std::string& screen) {
    int ends[2];
    // Both ends close on exec, so that only the writing end, cleared of the flag below, reaches
    // the new process.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        failure_ = "no pipe for the display number";
        return;
    }
    FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    // The server writes its display number into the pipe's end it inherits.
    ::fcntl(writing.get(), F_SETFD, 0);
    try {
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"bash", RUVEL_TEST_SERVICES, "--xvfb-daemon", std::to_string(writing.get()),
                                     screen});
    } catch (const std::runtime_error& error) {
        failure_ = error.what();
        return;
    }
    // While this copy stayed open, the read below would see no end of file if the server died, and
    // would wait out the whole limit.
    writing.reset();
    std::string number;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + serviceStartLimit;
    // One read may bring only part of the number, so it goes on to the newline, within 16 bytes or
    // so; the deadline is set once for all the reads.
    while (number.find('\n') == std::string::npos && number.size() < 16) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{reading.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[16];
        const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
        if (got <= 0) {
            ended = true;
            break;
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    if (number.empty() || number.find('\n') == std::string::npos) {
        failure_ = ended ? "Xvfb ended before it gave its display number"
                         : "Xvfb gave no display number " + withinStartLimit();
        return;
    }
    // "7\n" becomes ":7".
    display_ = ":" + number.substr(0, number.find('\n'));
}

std::string sharedDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

}  // namespace ruvel::test
