/*
 * Joins the clock's seconds and nanoseconds into one signed 64-bit count.
 */
#include "Record/HostTime.h"

#include <time.h>

namespace ruvel {

std::int64_t hostNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * hostNanosPerSecond + now.tv_nsec;
}

}  // namespace ruvel
