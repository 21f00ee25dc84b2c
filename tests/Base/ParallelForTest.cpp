#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "Base/ParallelFor.h"

namespace ruvel {
namespace {

TEST(ParallelFor, VisitsEveryIndexOnce) {
    for (std::size_t count : {0u, 1u, 17u, 100u, 5000u}) {
        std::vector<std::atomic<int>> visits(count);
        parallelFor(count, [&](std::size_t i) { ++visits[i]; });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i].load(), 1) << count << " " << i;
    }
}

TEST(ParallelFor, RethrowsTheFirstFailureAfterAllThreadsStopped) {
    std::atomic<int> running{0};
    EXPECT_THROW(parallelFor(5000,
                             [&](std::size_t i) {
                                 ++running;
                                 if (i == 100) throw std::runtime_error("bad folder");
                                 --running;
                             }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 1);  // only the failed body is left counted: no thread still runs
}

}  // namespace
}  // namespace ruvel
