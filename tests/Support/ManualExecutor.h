#pragma once
// An executor the test drives from its own thread: posted work runs when the
// test runs it, delayed work when the test moves the fake clock past its
// time. Work may be posted from any thread, as blocking calls finish on
// worker threads. Work left at destruction is destroyed, and its tasks with it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "Base/Executor.h"

namespace ruvel::test {

class ManualExecutor final : public Executor {
public:
    ManualExecutor() = default;
    ~ManualExecutor() override;
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    void post(Work work) override;
    void postAfter(std::chrono::nanoseconds delay, Work work) override;

    // The fake clock, zero at first.
    std::chrono::nanoseconds now() const;
    // Delayed work not yet run.
    std::size_t delayedCount() const;
    // Posted work not yet run.
    std::size_t postedCount() const;

    // Runs the posted work, and the work it posts, until none is left;
    // returns how much ran. Fails the test when work keeps posting work.
    std::size_t runPending();
    // Moves the clock forward by `by`, stopping at each deadline on the way
    // to run the work due then and everything it posts.
    void advance(std::chrono::nanoseconds by);
    // Runs posted work as it comes, also from other threads, until `done()`
    // holds; false when `timeout` of real time passes first. The clock stays.
    // `done` is checked after each work and every few milliseconds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    // Runs one posted work, if any.
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Work> queue_;
    std::multimap<std::chrono::nanoseconds, Work> delayed_;
    std::chrono::nanoseconds now_{0};
};

}  // namespace ruvel::test
