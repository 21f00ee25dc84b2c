/*
 * Runs one program, collects both its output streams and returns them with the exit code. `run`
 * makes the pipes, spawns the program and hands its pid to a Child at once, so that leaving by an
 * exception kills and reaps it. A first loop reads until both pipes are closed, a second waits for
 * the program to end. One deadline covers both loops, and both look for a stop request.
 */
#include "Jobs/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <thread>

#include "Base/FileSystemError.h"
#include "Base/Text.h"
#include "Files/FileDescriptor.h"

// Handed to the spawned program unchanged, so it sees the same environment as this process.
extern char** environ;

namespace ruvel {

namespace {

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// O_CLOEXEC keeps these ends out of other programs started meanwhile; one holding a write end
// would delay the end of file.
Pipe makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw FileSystemError("pipe", errno);
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Keeps up to the limit; the rest is read and dropped so the child never blocks.
void appendLimited(std::string& out, const char* bytes, std::size_t count) {
    // The inner min keeps the unsigned subtraction from wrapping. With 16,777,000 bytes kept, the
    // room is 216, so a chunk of 65,536 adds 216.
    const std::size_t room = ProcessRunner::outputLimit - std::min(out.size(), ProcessRunner::outputLimit);
    out.append(bytes, std::min(count, room));
}

// An exit with 3 gives 3, an end by SIGKILL gives 9.
std::int32_t exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return -1;
}

// Owners of the spawn settings.
struct SpawnActions {
    posix_spawn_file_actions_t value;
    SpawnActions() { posix_spawn_file_actions_init(&value); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child still running when we leave (time-out, cancellation, a failure
    // of ours) is killed with its whole group and reaped.
    ~Child() {
        // Once reaped, the pid may be given to another process, so it must not be signalled any
        // more.
        if (status_) return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // The wait status once the child has ended; none while it runs.
    std::optional<int> poll() {
        int status = 0;
        // WNOHANG returns 0 while the child runs. The status is kept because a pid can be reaped
        // only once.
        if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_;
    }

private:
    pid_t pid_;
    std::optional<int> status_;
};

}  // namespace

// For messages only: the arguments "a b" and "a", "b" give the same text.
std::string ProcessCommand::description() const {
    std::string text = executable.string();
    for (const auto& argument : arguments) text += " " + argument;
    return text;
}

std::string ProcessRunError::describe() const {
    switch (kind_) {
    case Kind::cannotStart: return "cannot start " + command_ + ": " + systemMessage(code_);
    case Kind::timedOut: return command_ + " did not finish in time";
    }
    return command_;
}

// Throws FileSystemError when a pipe, the eventfd or poll fails, besides the errors the header
// names.
ProcessResult ProcessRunner::run(const ProcessCommand& command, std::stop_token stop) {
    Pipe out = makePipe();
    Pipe err = makePipe();
    // Lets a stop request end a poll that is waiting for output.
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) throw FileSystemError("eventfd", errno);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates do not inherit O_CLOEXEC, so they survive the exec while the original ends
    // close.
    posix_spawn_file_actions_adddup2(&actions.value, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, err.write.get(), STDERR_FILENO);

    SpawnAttributes attributes;
    // Its own process group, so a time-out also ends what the program started.
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETPGROUP);
    // 0 makes the child's pid the group's id, which is what the kill of -pid_ in ~Child relies on.
    posix_spawnattr_setpgroup(&attributes.value, 0);

    std::vector<std::string> argumentTexts{command.executable.string()};
    argumentTexts.insert(argumentTexts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into argumentTexts, which must not change from here until the spawn.
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, command.executable.c_str(), &actions.value, &attributes.value, argv.data(), environ);
    // posix_spawn returns the error number itself and does not report through errno.
    if (spawned != 0) throw ProcessRunError(ProcessRunError::Kind::cannotStart, command.description(), spawned);
    Child child(pid);
    // While this process held a write end, the reads below would never reach the end of file.
    out.write.reset();
    err.write.reset();

    // Runs on the thread that requests the stop, or right here if that has already happened.
    // Declared after `wake`, so it is gone before the descriptor closes.
    std::stop_callback wakeOnStop(stop, [&] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
    });

    std::string outBytes;
    std::string errBytes;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    std::array<char, 65536> buffer{};
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        if (stop.stop_requested()) throw Cancelled();
        // Rounds down to whole milliseconds: 0.4 ms left counts as 0 and times out. Thus poll
        // never gets a negative, endless timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw ProcessRunError(ProcessRunError::Kind::timedOut, command.description());
        // poll skips an entry with descriptor -1, so a closed pipe does not wake it again and
        // again.
        std::array<pollfd, 3> fds{{{outOpen ? out.read.get() : -1, POLLIN, 0},
                                   {errOpen ? err.read.get() : -1, POLLIN, 0},
                                   {wake.get(), POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("poll", errno);
        }
        auto drain = [&](pollfd& fd, FileDescriptor& pipe, std::string& bytes, bool& open) {
            // Tests for any event, since a hang-up may come without POLLIN and still needs the
            // read that finds the end of file.
            if (fd.fd < 0 || fd.revents == 0) return;
            const ssize_t count = ::read(pipe.get(), buffer.data(), buffer.size());
            if (count > 0) {
                appendLimited(bytes, buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                open = false;
            }
        };
        drain(fds[0], out.read, outBytes, outOpen);
        drain(fds[1], err.read, errBytes, errOpen);
    }
    // Both pipes are closed; the child may still run for a while.
    while (true) {
        // Asked before the stop and the deadline, so a program that has ended still yields its
        // result. The UTF-8 repair waits until now because a character may be split between two
        // reads.
        if (auto status = child.poll())
            return {exitCodeOf(*status), replacingInvalidUTF8(outBytes), replacingInvalidUTF8(errBytes)};
        if (stop.stop_requested()) throw Cancelled();
        if (std::chrono::steady_clock::now() >= deadline) {
            throw ProcessRunError(ProcessRunError::Kind::timedOut, command.description());
        }
        // The closed pipes no longer announce anything, so the end is looked for every 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace ruvel
