#pragma once
// The system random source (getrandom). Throws FileSystemError("getrandom",
// errno) when the source fails, which a running Linux system does not do.

#include <cstddef>
#include <cstdint>

namespace ruvel {

void fillRandom(void* data, std::size_t size);
// A number drawn uniformly from 0 to bound - 1; 0 when bound is 0.
std::uint64_t randomBelow(std::uint64_t bound);

}  // namespace ruvel
