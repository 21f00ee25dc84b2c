#pragma once
// An executor (Base/Executor.h) on a thread of its own: it waits with poll on
// an eventfd for posted work and on a timerfd of CLOCK_BOOTTIME for delayed
// work. Making one fails with FileSystemError when the kernel refuses either
// descriptor or the thread. Destruction lets the work being run finish,
// stops the thread and then destroys the work not yet run, on the
// destroying thread.

#include <chrono>
#include <memory>
#include <string>

#include "Base/DelayedWork.h"
#include "Base/Executor.h"

namespace ruvel {

class ThreadExecutor final : public Executor {
public:
    // `name` names the thread for the system's tools (at most 15 bytes kept).
    explicit ThreadExecutor(const std::string& name);
    ~ThreadExecutor() override;
    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    void post(Work work) override;
    void postAfter(std::chrono::nanoseconds delay, Work work) override;

    // Whether the caller runs on the executor's thread.
    bool isCurrent() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ruvel
