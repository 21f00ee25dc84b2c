#pragma once
// Blocking calls awaited by tasks (Base/Task.h): each call runs on a thread
// of the pool, and the awaiting task resumes on its executor with the call's
// result or the exception it threw.
//
//     std::optional<std::uint64_t> free = co_await workers.call([&] { return freeBytes(folder); });
//
// No call waits behind another: an idle thread takes it, or a new thread
// starts, so a call that blocks for minutes holds back no other. A call that
// takes a std::stop_token gets one that is requested when the awaiting task's
// stop is, or when the pool is destroyed; a task whose stop was requested
// before the call throws Cancelled without making it. The awaiting task waits
// until the call returns, so the call may refer to the task's locals.
// Destruction requests every running call's stop and joins every thread; the
// executors the calls resume on must outlive the pool, and no call may
// destroy it.

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/Task.h"

namespace ruvel {

class Workers;

namespace detail {

template <class Call>
decltype(auto) invokeCall(Call& call, std::stop_token stop) {
    if constexpr (std::is_invocable_v<Call&, std::stop_token>) {
        return call(std::move(stop));
    } else {
        return call();
    }
}

template <class Call>
using CallResult = decltype(invokeCall(std::declval<Call&>(), std::stop_token()));

template <class Call>
class CallAwaiter {
public:
    using Result = CallResult<Call>;

    CallAwaiter(Workers& workers, Call call) : workers_(workers), call_(std::move(call)) {}

    bool await_ready() const noexcept { return false; }
    template <TaskPromiseType Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle);
    Result await_resume() {
        if (stopped_) throw Cancelled();
        if (error_) std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<Result>) return std::move(*value_);
    }

private:
    void run(const std::stop_token& taskStop, const std::stop_token& poolStop) {
        std::stop_source stop;
        std::stop_callback onTaskStop(taskStop, [&stop] { stop.request_stop(); });
        std::stop_callback onPoolStop(poolStop, [&stop] { stop.request_stop(); });
        try {
            if constexpr (std::is_void_v<Result>) {
                invokeCall(call_, stop.get_token());
                value_.emplace();
            } else {
                value_.emplace(invokeCall(call_, stop.get_token()));
            }
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    Workers& workers_;
    Call call_;
    std::optional<ValueOf<Result>> value_;
    std::exception_ptr error_;
    bool stopped_ = false;
};

}  // namespace detail

class Workers {
public:
    Workers() = default;
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Awaitable: `co_await workers.call(f)` gives what `f()` or `f(stop)` returns.
    template <class Call>
    detail::CallAwaiter<Call> call(Call call) {
        return detail::CallAwaiter<Call>(*this, std::move(call));
    }

    // Runs `job` on a thread of the pool at once; the job gets the pool's stop token.
    void run(std::function<void(std::stop_token)> job);

private:
    void serve(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void(std::stop_token)>> jobs_;
    std::size_t idle_ = 0;  // waiting threads no queued job has claimed yet
    std::vector<std::jthread> threads_;
};

template <class Call>
template <detail::TaskPromiseType Promise>
bool detail::CallAwaiter<Call>::await_suspend(std::coroutine_handle<Promise> handle) {
    TaskRoot& root = rootOf(handle);
    if (root.stop().stop_requested()) {
        stopped_ = true;
        return false;
    }
    auto waiter = std::make_shared<Waiter>(Resumption(root.shared_from_this(), handle), &stopped_);
    workers_.run([this, waiter, taskStop = root.stop()](std::stop_token poolStop) {
        run(taskStop, poolStop);
        waiter->wake(false);
    });
    return true;
}

}  // namespace ruvel
