/*
 * Takes an exclusive flock on a file whose folder is prepared first. Contention becomes
 * AppError::locked(), and other failures keep their system error inside a ContextError.
 */
#include "Files/SyncLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "Files/Atomic.h"

namespace ruvel {

namespace {

constexpr const char* kFolderContext = "cannot create the application folder";

void prepareFolder(const std::filesystem::path& folder) {
    try {
        createFolders(folder);
    } catch (const FileSystemError& error) {
        throw ContextError(kFolderContext, error);
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        int code = errno;  // before the context text allocates
        throw ContextError(kFolderContext, FileSystemError("chmod", code));
    }
}

}  // namespace

SyncLock SyncLock::acquire(const std::filesystem::path& at) {
    // A bare file name such as "sync.lock" has no parent path, so the current folder is prepared
    // instead.
    prepareFolder(at.has_parent_path() ? at.parent_path() : std::filesystem::path("."));
    // Close-on-exec matters: a copy inherited by another program would hold the lock after this
    // process ended.
    FileDescriptor file(::open(at.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file) {
        int code = errno;
        throw ContextError("cannot open the lock file", FileSystemError("open", code));
    }
    int result = 0;
    do {
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return SyncLock(std::move(file));
    int code = errno;
    if (code == EWOULDBLOCK) throw AppError::locked();
    throw ContextError("cannot take the lock", FileSystemError("flock", code));
}

void SyncLock::release() {
    // The destructor calls this again after an explicit release; unlocking twice does no harm.
    if (file_) ::flock(file_.get(), LOCK_UN);
}

}  // namespace ruvel
