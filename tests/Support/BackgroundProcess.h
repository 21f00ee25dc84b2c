#pragma once
// A program a test keeps running beside it (a daemon, a player), found on
// PATH, with this process's environment or one of its own; its output goes
// to `log`. It is
// ended when the object goes (SIGTERM, then SIGKILL when it lingers), and
// killed when the thread that started it ends.

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ruvel::test {

class BackgroundProcess {
public:
    // Throws std::runtime_error when no process can be made; a program that
    // cannot be run ends at once with status 127.
    // `environment` ("NAME=value" each) replaces this process's.
    explicit BackgroundProcess(std::vector<std::string> arguments, const std::filesystem::path& log = "/dev/null",
                               std::optional<std::vector<std::string>> environment = std::nullopt);
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Whether it still runs.
    bool running();
    // Sends `signal` and waits for the end (SIGKILL after 5 s). Idempotent.
    void stop(int signal = SIGTERM);
    // How it ended, as waitpid tells it; none while it runs.
    std::optional<int> status() const { return status_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace ruvel::test
