#pragma once
// A program a test keeps running beside it (a daemon, a player), found on
// PATH, with this process's environment; its output goes to `log`. It is
// ended when the object goes (SIGTERM, then SIGKILL when it lingers), and
// killed when the thread that started it ends.

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace ruvel::test {

class BackgroundProcess {
public:
    // Throws std::runtime_error when no process can be made; a program that
    // cannot be run ends at once with status 127.
    explicit BackgroundProcess(std::vector<std::string> arguments, const std::filesystem::path& log = "/dev/null");
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Whether it still runs.
    bool running();
    // Sends `signal` and waits for the end (SIGKILL after 5 s). Idempotent.
    void stop(int signal = SIGTERM);

private:
    pid_t pid_ = -1;
};

}  // namespace ruvel::test
