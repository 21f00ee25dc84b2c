#pragma once
// Where written pages go: an open file, or in tests a device that fails.
// `write` writes every byte or throws (FileSystemError for a file).

#include <cstdint>
#include <span>

namespace ruvel {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace ruvel
