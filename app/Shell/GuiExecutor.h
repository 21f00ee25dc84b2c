#pragma once
// The executor of the GUI thread (Base/Executor.h), on which the application
// model, its services, the views and every callback run. Work posted from any
// thread is handed to the thread of the context object through one queued
// call per batch, and runs in the order posted; delayed work waits on a
// timerfd of CLOCK_BOOTTIME watched by a socket notifier (never a QTimer,
// whose milliseconds are an int on the monotonic clock). The context must
// outlive the executor, which is made and destroyed on the context's thread:
// the model, which owns its executor, is the context. Work left at
// destruction is destroyed then, never run; a queued call that arrives
// afterwards, or one whose context is gone, does nothing. Making one fails
// with FileSystemError when the kernel refuses the timer.

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "Base/DelayedWork.h"
#include "Base/Executor.h"

namespace ruvel {

class GuiExecutor final : public Executor {
public:
    explicit GuiExecutor(QObject& context);
    ~GuiExecutor() override;
    GuiExecutor(const GuiExecutor&) = delete;
    GuiExecutor& operator=(const GuiExecutor&) = delete;

    void post(Work work) override;
    void postAfter(std::chrono::nanoseconds delay, Work work) override;

private:
    // Shared with the queued calls in flight, which find it gone after destruction.
    struct Queue {
        std::mutex mutex;
        std::deque<Work> posted;
        bool called = false;  // a queued call will run what is posted

        void run();
    };

    QObject& context_;
    std::shared_ptr<Queue> queue_;
    DelayedWork delayed_;
    QSocketNotifier notifier_;
};

}  // namespace ruvel
