#pragma once
// A ByteSink that fails like a full disk at byte N: a write that would take
// the bytes past `failAt` throws FileSystemError("write", ENOSPC) and keeps
// none of its bytes; the bytes before stay. The bytes live in a FailingDisk
// that the test owns, so they outlive a sink that the code under test owns
// and destroys.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Audio/AudioData.h"
#include "Audio/ByteSink.h"
#include "Base/FileSystemError.h"

namespace ruvel::test {

struct FailingDisk {
    explicit FailingDisk(std::size_t limit = SIZE_MAX) : failAt(limit) {}

    AudioData written;
    std::size_t failAt;  // may be moved while a sink writes
    int syncs = 0;
    int closes = 0;  // sinks destroyed
};

class FailingSink : public ByteSink {
public:
    explicit FailingSink(FailingDisk& disk) : disk_(disk) {}
    ~FailingSink() override { ++disk_.closes; }
    FailingSink(const FailingSink&) = delete;
    FailingSink& operator=(const FailingSink&) = delete;

    void write(std::span<const std::uint8_t> bytes) override {
        if (disk_.written.size() > disk_.failAt || disk_.failAt - disk_.written.size() < bytes.size()) {
            throw FileSystemError("write", ENOSPC);
        }
        disk_.written.insert(disk_.written.end(), bytes.begin(), bytes.end());
    }
    void sync() override { ++disk_.syncs; }

private:
    FailingDisk& disk_;
};

}  // namespace ruvel::test
