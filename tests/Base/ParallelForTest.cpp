#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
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

// A process held to a few processors (taskset, a container's cpuset) gets no
// more threads than those: more would queue behind each other, and new ones
// ahead of the GUI thread, which then missed frames.
TEST(ParallelFor, UsesNoMoreThreadsThanTheProcessorsItMayRunOn) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
    }
    for (std::size_t limit : {std::size_t(1), std::size_t(2)}) {
        if (processors.size() < limit) continue;
        SCOPED_TRACE(limit);
        std::mutex mutex;
        std::set<std::thread::id> workers;
        // On a thread of its own, so that the test's thread keeps its processors.
        std::thread([&] {
            cpu_set_t few;
            CPU_ZERO(&few);
            for (std::size_t i = 0; i < limit; ++i) CPU_SET(processors[i], &few);
            ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
            parallelFor(200, [&](std::size_t) {
                // Long enough that every thread started takes a share.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
            });
        }).join();
        EXPECT_LE(workers.size(), limit);
        EXPECT_GE(workers.size(), 1u);
    }
}

}  // namespace
}  // namespace ruvel
