#pragma once
// Runs body(i) for every i below count on a few threads, the caller's among
// them. For independent, mostly blocking work such as reading many small
// files. The first exception a body throws is rethrown after all threads are
// done; the remaining indices are then skipped.

#include <cstddef>
#include <functional>

namespace ruvel {

void parallelFor(std::size_t count, const std::function<void(std::size_t index)>& body);

}  // namespace ruvel
