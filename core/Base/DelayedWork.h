#pragma once
// Work waiting for a delay on CLOCK_BOOTTIME, the clock that counts on while
// the computer sleeps: a timerfd that turns readable once the earliest
// deadline has passed, for an executor's poll loop or socket notifier. Work
// may be added from any thread; equal deadlines keep their order. Making one
// fails with FileSystemError when the kernel refuses the timer.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Base/Executor.h"

namespace ruvel {

class DelayedWork {
public:
    DelayedWork();
    ~DelayedWork();
    DelayedWork(const DelayedWork&) = delete;
    DelayedWork& operator=(const DelayedWork&) = delete;

    // Readable while work is due.
    int descriptor() const { return timer_; }

    // A delay of zero or less is due at once; one too long for the clock never is.
    void add(std::chrono::nanoseconds delay, Executor::Work work);
    // The work due now, in deadline order; the timer is set for the rest.
    std::vector<Executor::Work> takeDue();
    // Drops everything waiting, returning it so that the caller destroys it
    // outside the lock (its destruction may add work again).
    std::multimap<std::int64_t, Executor::Work> takeAll();

private:
    // Sets the timer to the earliest deadline; called with the mutex held.
    void arm() const;

    int timer_;
    std::mutex mutex_;
    // By deadline in CLOCK_BOOTTIME nanoseconds.
    std::multimap<std::int64_t, Executor::Work> waiting_;
};

// The time on CLOCK_BOOTTIME, which delayed work is measured on.
std::chrono::nanoseconds bootTime();

}  // namespace ruvel
