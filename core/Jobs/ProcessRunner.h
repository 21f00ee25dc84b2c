#pragma once
// Runs a program to its end and keeps what it wrote. The seam `ProcessRunning`
// lets the old-agent code be tested without starting programs. `ProcessRunner`
// spawns the program in its own process group, with the null device as input,
// reads both output pipes at once (so a child filling one pipe never stalls),
// and kills the whole group when the time limit passes or the caller cancels:
// a hanging program never holds a job for good. It fails with ProcessRunError
// when the program cannot be started or runs out of time, and with Cancelled.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "Base/Error.h"

namespace ruvel {

struct ProcessCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;  // passed as they are: no shell, no quoting

    // The executable's path and each argument, joined by single spaces.
    std::string description() const;

    bool operator==(const ProcessCommand&) const = default;
};

struct ProcessResult {
    std::int32_t exitCode = 0;  // the exit status, or the signal number that ended the program
    std::string stdoutText;     // UTF-8; ill-formed sequences became U+FFFD
    std::string stderrText;

    bool succeeded() const { return exitCode == 0; }
    bool operator==(const ProcessResult&) const = default;
};

class ProcessRunError : public ErrorOf<ProcessRunError> {
public:
    enum class Kind { cannotStart, timedOut };

    ProcessRunError(Kind kind, std::string command, int code = 0)
        : kind_(kind), command_(std::move(command)), code_(code) {
        setDescription(describe());
    }

    Kind kind() const { return kind_; }

private:
    // "cannot start <command>: <system message>", "<command> did not finish in time".
    std::string describe() const;
    Kind kind_;
    std::string command_;
    int code_;
};

class ProcessRunning {
public:
    virtual ~ProcessRunning() = default;
    virtual ProcessResult run(const ProcessCommand& command, std::stop_token stop = {}) = 0;
};

class ProcessRunner : public ProcessRunning {
public:
    static constexpr std::chrono::milliseconds standardTimeLimit{10'000};
    // Output past this many bytes per pipe is read and dropped.
    static constexpr std::size_t outputLimit = 16 * 1024 * 1024;

    explicit ProcessRunner(std::chrono::milliseconds timeLimit = standardTimeLimit) : timeLimit_(timeLimit) {}

    ProcessResult run(const ProcessCommand& command, std::stop_token stop = {}) override;

private:
    std::chrono::milliseconds timeLimit_;
};

}  // namespace ruvel
