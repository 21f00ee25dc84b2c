#pragma once
// An audio file created for writing; it must not exist before. Owns its
// descriptor and closes it when destroyed, ignoring errors from closing (of
// no use to a writer that already synced). Failed calls throw
// FileSystemError with the operation's name and the error number.

#include <filesystem>

#include "Audio/ByteSink.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

class AudioFile : public ByteSink {
public:
    // Creates the file exclusively (never through a symbolic link).
    static AudioFile create(const std::filesystem::path& path, unsigned mode);

    AudioFile(AudioFile&&) noexcept = default;
    AudioFile& operator=(AudioFile&&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;
    void sync() override;

private:
    explicit AudioFile(int fd) : fd_(fd) {}

    FileDescriptor fd_;
};

}  // namespace ruvel
