#pragma once
// A thread-safe stream of values that keeps the newest `capacity` unread ones:
// sending never waits, and a slow reader loses the oldest values it has not
// read. After finish() the reader drains what is left and then gets none.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace ruvel {

template <class T>
class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    void send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            if (values_.size() == capacity_) values_.pop_front();
            values_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_all();
    }

    // The oldest unread value; none once finished and drained, when `timeout`
    // passes or when `stop` is requested first.
    std::optional<T> receive(std::stop_token stop, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, stop, timeout, [&] { return !values_.empty() || finished_; });
        return takeLocked();
    }

    // The oldest unread value; none once finished and drained, or when `stop` is requested first.
    std::optional<T> receive(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, stop, [&] { return !values_.empty() || finished_; });
        return takeLocked();
    }

private:
    std::optional<T> takeLocked() {
        if (values_.empty()) return std::nullopt;
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> values_;
    bool finished_ = false;
};

}  // namespace ruvel
