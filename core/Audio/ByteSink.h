#pragma once
// Where written pages go: an open file, or in tests a device that fails.
// `write` writes every byte or throws (FileSystemError for a file); `sync`
// puts what was written on the disk.

#include <cstdint>
#include <span>

namespace ruvel {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Nothing to do for a sink that keeps its bytes in memory.
    virtual void sync() {}
};

}  // namespace ruvel
