/*
 * Runs a test body in a forked child under a lowered file size limit, so that the test process
 * keeps its own, and reports the result through the child's exit status.
 */
#include "Support/FileSizeLimit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace ruvel::test {

bool withFileSizeLimit(rlim_t limit, const std::function<bool()>& body) {
    // Output still buffered at the fork would be written by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit current{};
        if (::getrlimit(RLIMIT_FSIZE, &current) != 0) ::_exit(2);
        // Only the soft limit changes; it may not exceed the hard one.
        current.rlim_cur = std::min(limit, current.rlim_max);
        if (::setrlimit(RLIMIT_FSIZE, &current) != 0) ::_exit(2);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        // Needed because _exit does not flush stdio buffers.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ruvel::test
