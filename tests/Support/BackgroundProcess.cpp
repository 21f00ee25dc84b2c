/*
 * Starts a program with fork and exec and follows it through one pid. The constructor prepares the
 * argument arrays, then the child redirects its streams and replaces itself. running() collects
 * the exit without blocking, and stop() signals, then polls through running(). A pid_ above zero
 * means a child still to be reaped; reaping sets it to -1, so no later signal reaches a reused
 * pid.
 */
#include "Support/BackgroundProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ruvel::test {

// Forked rather than spawned, so that the program dies with the test: a test
// that crashes, or that a sanitizer ends at once, leaves no daemon behind.
BackgroundProcess::BackgroundProcess(std::vector<std::string> arguments, const std::filesystem::path& log,
                                     std::optional<std::vector<std::string>> environment) {
    // argv and envp point into the strings of the parameters, so those must stay unchanged until
    // exec; the closing nullptr ends each list.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (auto& variable : *environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    // Read before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // but getppid() then differs and the child exits.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + arguments[0]);
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (input < 0 || output < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
            ::dup2(output, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        if (environment) {
            ::execvpe(argv[0], argv.data(), envp.data());
        } else {
            ::execvp(argv[0], argv.data());
        }
        ::_exit(127);
    }
}

bool BackgroundProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    // After a waitpid error status_ stays as it was, yet the process counts as ended.
    if (ended == pid_) status_ = status;
    pid_ = -1;
    return false;
}

void BackgroundProcess::stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace ruvel::test
