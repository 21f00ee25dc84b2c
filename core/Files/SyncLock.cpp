#include "Files/SyncLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Files/Atomic.h"
#include "Base/Error.h"
#include "Base/FileSystemError.h"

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
    prepareFolder(at.has_parent_path() ? at.parent_path() : std::filesystem::path("."));
    int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        int code = errno;
        throw ContextError("cannot open the lock file", FileSystemError("open", code));
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return SyncLock(fd);
    int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) throw AppError::locked();
    throw ContextError("cannot take the lock", FileSystemError("flock", code));
}

SyncLock::~SyncLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

void SyncLock::release() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

}  // namespace ruvel
