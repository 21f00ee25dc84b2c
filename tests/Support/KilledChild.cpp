/*
 * Forks a child to do some work, polls it from the parent and kills it at a chosen moment, then
 * counts the temporary files left on disk.
 */
#include "Support/KilledChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <thread>

#include "Files/Atomic.h"

namespace ruvel::test {

bool runKilledAfter(const std::function<void()>& work, std::chrono::microseconds after,
                    const std::function<bool()>& ready) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        try {
            work();
        } catch (...) {
        }
        ::_exit(0);
    }
    const auto began = std::chrono::steady_clock::now();
    // Stays empty until ready() holds, so that the delay is counted from then and not from the
    // fork.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (!ready) deadline = began + after;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return false;
        if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid");
        const auto now = std::chrono::steady_clock::now();
        // ready() runs in the parent, so it must look at something both processes see, such as a
        // file; the child's changes to ordinary memory do not show here. After 30 seconds the
        // delay starts regardless.
        if (!deadline && (ready() || now - began > std::chrono::seconds(30))) deadline = now + after;
        if (deadline && now >= *deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child may have ended by itself between the last poll and the kill; its status then shows
    // a normal exit and the result is false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::size_t leftoverTemporaries(const std::filesystem::path& root) {
    std::size_t count = 0;
    std::error_code error;
    // A root that cannot be opened counts as 0, and an error on the way ends the walk with the
    // count so far.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (Atomic::isTemporaryName(name) || name.ends_with(".part")) ++count;
    }
    return count;
}

}  // namespace ruvel::test
