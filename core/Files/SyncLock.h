#pragma once
// Only one copy of the program works on the archive and the state at a time:
// an exclusive, non-blocking flock on `sync.lock` in the application folder.
// A lock held elsewhere (another process, or another descriptor in this one)
// fails at once with AppError::locked(); other failures are ContextErrors
// around the failed system call. The system drops the lock when the process
// ends, so a crash leaves nothing stale.

#include <filesystem>
#include <utility>

#include "Files/FileDescriptor.h"

namespace ruvel {

class SyncLock {
public:
    // Creates the lock file's folder with mode 0700 (also tightening an
    // existing one) and the file with 0644, then takes the lock without waiting.
    static SyncLock acquire(const std::filesystem::path& at);

    // Runs `operation` under the lock and returns its result; the lock is
    // released and the file closed on return and on throw alike. A failure to
    // acquire is raised before the operation runs.
    template <class Operation>
    static auto withLock(const std::filesystem::path& at, Operation&& operation) {
        SyncLock lock = acquire(at);
        return std::forward<Operation>(operation)();
    }

    SyncLock(SyncLock&&) noexcept = default;
    SyncLock& operator=(SyncLock&&) = delete;
    // Unlocks; closing the file (with the descriptor) would drop the lock anyway.
    ~SyncLock() { release(); }

    // Gives the lock up and keeps the file open.
    void release();

private:
    explicit SyncLock(FileDescriptor file) : file_(std::move(file)) {}

    FileDescriptor file_;
};

}  // namespace ruvel
