#pragma once
// The calling thread's CPU time: on a machine shared with builds it is
// steadier than the wall clock for work that waits for nothing.

#include <ctime>

namespace ruvel::bench {

inline double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace ruvel::bench
