#pragma once
// The file a download is written into: a fresh temporary beside the
// destination, renamed over it only when the answer succeeded, and removed
// in every other case, so the old destination survives any failure.
// Failures are FileSystemError ("create", "rename").

#include <filesystem>

#include "Files/FileDescriptor.h"

namespace ruvel {

class DownloadFile {
public:
    explicit DownloadFile(std::filesystem::path destination);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    int fd() const { return file_.get(); }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // Replaces the destination with what was written.
    void commit();

private:
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    FileDescriptor file_;
    bool committed_ = false;
};

}  // namespace ruvel
