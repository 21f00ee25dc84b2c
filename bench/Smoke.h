#pragma once
// A smoke run (RUVEL_BENCH_SMOKE set, as scripts/test.sh runs every benchmark
// after the optimised build): each benchmark runs briefly at a small size, so
// that one that crashes fails the build. Its figures mean nothing then.

#include <cstdlib>

namespace ruvel::bench {

inline bool smokeRun() {
    static const bool chosen = std::getenv("RUVEL_BENCH_SMOKE") != nullptr;
    return chosen;
}

// `full` in a measuring run, `small` in a smoke run.
template <class T>
T sized(T full, T small) {
    return smokeRun() ? small : full;
}

}  // namespace ruvel::bench
