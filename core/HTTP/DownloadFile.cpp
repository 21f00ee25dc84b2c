/*
 * Creates a uniquely named temporary in the constructor, and either renames it over the
 * destination in commit or unlinks it in the destructor.
 */
#include "HTTP/DownloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Base/FileSystemError.h"
#include "Files/Atomic.h"

namespace ruvel {

DownloadFile::DownloadFile(std::filesystem::path destination) : destination_(std::move(destination)) {
    // A name another file already holds is drawn again; a few draws suffice.
    for (int attempt = 0;; ++attempt) {
        temporary_ = Atomic::temporaryPath(destination_);
        // O_EXCL makes the open fail on a name already in use, so no existing file is written
        // into.
        file_ = FileDescriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file_) return;
        // Only a taken name is retried, for nine attempts in all (0 to 8).
        if (errno != EEXIST || attempt == 8) throw FileSystemError("create", errno);
    }
}

DownloadFile::~DownloadFile() {
    if (!committed_) ::unlink(temporary_.c_str());
}

void DownloadFile::commit() {
    file_.reset();
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) throw FileSystemError("rename", errno);
    // Set after the rename has succeeded, so that a failed one still leaves the destructor to
    // remove the temporary.
    committed_ = true;
}

}  // namespace ruvel
