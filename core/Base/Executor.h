#pragma once
// Where tasks run (Base/Task.h): one thread that runs posted work in the
// order it was posted, and delayed work once its delay has passed on
// CLOCK_BOOTTIME, the clock that counts on while the computer sleeps. Both
// calls may come from any thread and return at once; work must not throw.
// Work that never runs (the executor is destroyed first) is destroyed
// instead, and with it any task it would have resumed. The application runs
// one on its GUI thread, the tests a manual one with a fake clock; the
// executor outlives every task spawned on it.

#include <chrono>
#include <functional>

namespace ruvel {

class Executor {
public:
    using Work = std::function<void()>;

    virtual ~Executor() = default;

    virtual void post(Work work) = 0;
    // A delay of zero or less runs as soon as possible after the work already
    // due; a delay too long for the clock waits for ever.
    virtual void postAfter(std::chrono::nanoseconds delay, Work work) = 0;
};

}  // namespace ruvel
