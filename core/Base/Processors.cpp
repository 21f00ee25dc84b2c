/*
 * Counts the processors in the calling thread's affinity mask, or the hardware's when that query
 * fails.
 */
#include "Base/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace ruvel {

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace ruvel
