#pragma once
// The private services some tests talk to (a sound server, ...), which
// scripts/test-services.sh starts. A test whose service is missing fails in
// CI (CI=true), where the service must be there, and is skipped with the
// reason elsewhere.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ruvel::test {

inline bool inCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace ruvel::test

// In a test body or SetUp: goes on only when `available` holds.
#define RUVEL_NEED_SERVICE(available, reason)                         \
    do {                                                              \
        if (!(available)) {                                           \
            if (::ruvel::test::inCI()) FAIL() << (reason);            \
            GTEST_SKIP() << (reason) << " (CI=true makes this fail)"; \
        }                                                             \
    } while (false)
