#pragma once
// A stream of values from any thread to one reading task (Base/Task.h),
// without a bound: sending never waits. After finish() the reader drains what
// is left and then gets none; sending after it drops the value and says so.
// A reader whose task is asked to stop gets none. Destroying the channel
// finishes it for a waiting reader.
//
//     while (std::optional<CaptureEvent> event = co_await events->next()) handle(*event);

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Base/Task.h"

namespace ruvel {

template <class T>
class TaskChannel {
public:
    TaskChannel() = default;
    ~TaskChannel() { finish(); }
    TaskChannel(const TaskChannel&) = delete;
    TaskChannel& operator=(const TaskChannel&) = delete;

    // False when the channel was finished: the value is dropped.
    bool send(T value) {
        std::optional<detail::Resumption> resumption;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return false;
            if (reader_) resumption = std::exchange(reader_, nullptr)->claim(false);
            if (resumption) {
                *readerSlot_ = std::move(value);
            } else {
                values_.push_back(std::move(value));
            }
        }
        if (resumption) std::move(*resumption).post();
        return true;
    }

    void finish() {
        std::optional<detail::Resumption> resumption;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            if (reader_) resumption = std::exchange(reader_, nullptr)->claim(false);
        }
        if (resumption) std::move(*resumption).post();
    }

    class NextAwaiter {
    public:
        explicit NextAwaiter(TaskChannel& channel) : channel_(channel) {}

        bool await_ready() const noexcept { return false; }
        template <detail::TaskPromiseType Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle) {
            detail::TaskRoot& root = detail::rootOf(handle);
            if (root.stop().stop_requested()) {
                stopped_ = true;
                return false;
            }
            std::shared_ptr<detail::Waiter> waiter;
            {
                std::lock_guard lock(channel_.mutex_);
                if (!channel_.values_.empty()) {
                    value_.emplace(std::move(channel_.values_.front()));
                    channel_.values_.pop_front();
                    return false;
                }
                if (channel_.finished_) return false;
                waiter =
                    std::make_shared<detail::Waiter>(detail::Resumption(root.shared_from_this(), handle), &stopped_);
                channel_.reader_ = waiter;
                channel_.readerSlot_ = &value_;
            }
            stopWatch_.watch(root.stop(), waiter);
            return true;
        }
        // Reads only what the awaiter holds: the channel may be gone by now.
        std::optional<T> await_resume() {
            if (stopped_) return std::nullopt;
            return std::move(value_);
        }

    private:
        TaskChannel& channel_;
        std::optional<T> value_;
        bool stopped_ = false;
        detail::StopWatch stopWatch_;
    };

    // Awaitable: the oldest unread value, or none (finished and drained, or stopped).
    NextAwaiter next() { return NextAwaiter(*this); }

private:
    std::mutex mutex_;
    std::deque<T> values_;
    bool finished_ = false;
    std::shared_ptr<detail::Waiter> reader_;
    std::optional<T>* readerSlot_ = nullptr;
};

}  // namespace ruvel
