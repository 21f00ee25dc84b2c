#pragma once
// The processors this process may run on: those of the calling thread's
// affinity (taskset, a container's cpuset), which hardware_concurrency does
// not see. At least 1. Every pool of threads sizes itself by it, so that on a
// few pinned cores no more threads than cores wait on each other.

namespace ruvel {

unsigned usableProcessors();

}  // namespace ruvel
