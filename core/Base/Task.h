#pragma once
// Tasks: C++20 coroutines that run on an executor (Base/Executor.h).
//
//     Task<int> answer() { co_await sleep(std::chrono::seconds(1)); co_return 42; }
//     TaskHandle<int> handle = spawn(executor, answer());
//     ... and in another task:  int value = co_await handle;
//
// A `Task` is lazy: it runs when another task awaits it, inside that task, or
// when it is spawned, as a task of its own with its own stop source. A spawned
// task starts on a later turn of its executor and always resumes there.
//
// Cancellation: a task's stop token is checked at every wait. `sleep` and
// awaiting another task's result throw `Cancelled` once the stop is requested,
// a channel read gives none (Base/TaskChannel.h), and a blocking call
// (Base/Workers.h) is not made, or gets the stop token while it runs.
//
// Lifetime: a suspended task lives as long as whatever will resume it holds
// it. It is destroyed, never resumed, when that goes away without waking it
// (the executor is destroyed with its resumption queued, the task it waits
// for is destroyed unfinished), and, when it was spawned with an owner it
// holds weakly, at its next resumption once the owner is gone. Destroying a
// task runs the destructors of its locals on the executor's thread.
//
// A coroutine's parameters are copied into its frame: take them by value,
// never by reference, and give coroutine lambdas no captures.
// g++ 12 miscompiles a `co_await` that is not the whole of a statement, of
// the operand of `co_return` or of the right side of `=` to a named
// variable: in a condition, under `?:`, `&&`, `||` or any other operator, in
// a braced initialiser or a call's arguments, the program hangs, crashes or
// frees a temporary twice. Await into a named variable first;
// scripts/check-co-await.py (the test `co_await_positions`) fails on any
// other place.
// g++ 12 also destroys twice a lambda or braced aggregate written inside a
// `co_await` expression, so a shared_ptr it holds is released twice: name it
// first (`auto call = [state] {...}; co_await workers.call(std::move(call));`)
// unless all it holds is pointers, references and plain values.

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Base/Error.h"
#include "Base/Executor.h"

namespace ruvel {

template <class T = void>
class Task;
template <class T = void>
class TaskHandle;

namespace detail {

// A spawned task: the frame at the bottom of its chain of awaits, the
// executor it runs on, its stop token and its owner. Held only by what will
// resume the task next; the last holder's release destroys the frame.
class TaskRoot : public std::enable_shared_from_this<TaskRoot> {
public:
    TaskRoot(Executor& executor, std::stop_token stop, std::optional<std::weak_ptr<const void>> owner,
             std::coroutine_handle<> frame)
        : executor_(executor), stop_(std::move(stop)), owner_(std::move(owner)), frame_(frame) {}
    ~TaskRoot() { frame_.destroy(); }
    TaskRoot(const TaskRoot&) = delete;
    TaskRoot& operator=(const TaskRoot&) = delete;

    Executor& executor() const { return executor_; }
    const std::stop_token& stop() const { return stop_; }
    bool ownerGone() const { return owner_ && owner_->expired(); }

private:
    Executor& executor_;
    std::stop_token stop_;
    std::optional<std::weak_ptr<const void>> owner_;
    std::coroutine_handle<> frame_;
};

// Continues one suspended coroutine of a task; run at most once, on the
// task's executor. Its owner gone, the task is let go instead.
class Resumption {
public:
    Resumption(std::shared_ptr<TaskRoot> root, std::coroutine_handle<> handle)
        : root_(std::move(root)), handle_(handle) {}

    void operator()() {
        std::shared_ptr<TaskRoot> root = std::move(root_);
        if (!root || root->ownerGone()) return;
        handle_.resume();
    }

    // Hands the resumption to the task's executor.
    void post() && {
        Executor& executor = root_->executor();
        executor.post(std::move(*this));
    }

private:
    std::shared_ptr<TaskRoot> root_;
    std::coroutine_handle<> handle_;
};

// A suspended coroutine waiting for something that may happen on any thread,
// and for its task's stop: the first to claim it gets its resumption and
// tells it why; later claims get none. Owned by what the coroutine waits for,
// so that dropping that unwoken lets the task go; the coroutine itself refers
// to it weakly, for its stop.
class Waiter {
public:
    // `stopped`, in the waiting coroutine's frame, learns whether the stop woke it.
    Waiter(Resumption resumption, bool* stopped) : resumption_(std::move(resumption)), stopped_(stopped) {}

    // Whatever the claimant hands the coroutine, it writes before posting the
    // resumption: until then the coroutine stays suspended and alive.
    std::optional<Resumption> claim(bool byStop) {
        std::lock_guard lock(mutex_);
        std::optional<Resumption> resumption;
        if (resumption_) {
            resumption.swap(resumption_);
            *stopped_ = byStop;
        }
        return resumption;
    }

    bool wake(bool byStop) {
        std::optional<Resumption> resumption = claim(byStop);
        if (!resumption) return false;
        std::move(*resumption).post();
        return true;
    }

private:
    std::mutex mutex_;
    std::optional<Resumption> resumption_;
    bool* stopped_;
};

// Wakes a waiter as stopped; registered with the task's stop token.
struct StopWake {
    std::weak_ptr<Waiter> waiter;
    void operator()() const {
        if (auto held = waiter.lock()) held->wake(true);
    }
};

// What a waiting coroutine keeps while suspended: its waiter's stop callback.
class StopWatch {
public:
    void watch(const std::stop_token& stop, const std::shared_ptr<Waiter>& waiter) {
        callback_.emplace(stop, StopWake{waiter});
    }

private:
    std::optional<std::stop_callback<StopWake>> callback_;
};

template <class Promise>
concept TaskPromiseType = requires(Promise& promise) {
    { promise.root } -> std::convertible_to<TaskRoot*>;
};

template <class Promise>
TaskRoot& rootOf(std::coroutine_handle<Promise> handle) {
    return *handle.promise().root;
}

// The value a task gives: `T`, or nothing for `void`.
struct NoValue {};
template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, NoValue, T>;

// Nothing yet, the value, or the exception; read by index, as the value may
// itself be an exception_ptr.
template <class T>
using Outcome = std::variant<std::monostate, ValueOf<T>, std::exception_ptr>;

template <class T>
T takeOutcome(Outcome<T>& outcome) {
    if (auto* error = std::get_if<2>(&outcome)) std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>) return std::move(std::get<1>(outcome));
}

// The result of a spawned task, shared by its handles: set once, read by any
// number of waiting tasks. A task destroyed unfinished abandons it, and
// every task waiting for it is let go.
template <class T>
class SharedResult {
public:
    std::stop_source stop;

    void settle(Outcome<T> outcome) {
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            outcome_ = std::move(outcome);
            ended_ = true;
            waiters.swap(waiters_);
        }
        for (auto& waiter : waiters) waiter->wake(false);
    }

    void abandon() {
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            waiters.swap(waiters_);
        }
    }

    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    enum class Join { waiting, settled, abandoned };
    Join join(std::shared_ptr<Waiter> waiter) {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            waiters_.push_back(std::move(waiter));
            return Join::waiting;
        }
        return outcome_.index() == 0 ? Join::abandoned : Join::settled;
    }

    // A copy of the value, or the task's exception; only once settled.
    T get() const {
        std::lock_guard lock(mutex_);
        if (auto* error = std::get_if<2>(&outcome_)) std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<T>) return std::get<1>(outcome_);
    }

private:
    mutable std::mutex mutex_;
    bool ended_ = false;
    Outcome<T> outcome_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Waits for a spawned task's result.
template <class T>
class JoinAwaiter {
public:
    explicit JoinAwaiter(std::shared_ptr<SharedResult<T>> result) : result_(std::move(result)) {}

    bool await_ready() const noexcept { return false; }

    template <TaskPromiseType Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        TaskRoot& root = rootOf(handle);
        if (root.stop().stop_requested()) {
            stopped_ = true;
            return false;
        }
        auto waiter = std::make_shared<Waiter>(Resumption(root.shared_from_this(), handle), &stopped_);
        switch (result_->join(waiter)) {
        case SharedResult<T>::Join::settled: return false;
        case SharedResult<T>::Join::abandoned: return true;  // held by nothing: the task is let go
        case SharedResult<T>::Join::waiting: break;
        }
        stopWatch_.watch(root.stop(), waiter);
        return true;
    }

    T await_resume() {
        if (stopped_) throw Cancelled();
        return result_->get();
    }

private:
    std::shared_ptr<SharedResult<T>> result_;
    bool stopped_ = false;
    StopWatch stopWatch_;
};

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
        return handle.promise().finished();
    }
    void await_resume() const noexcept {}
};

template <class T>
class PromiseBase {
public:
    TaskRoot* root = nullptr;
    std::coroutine_handle<> continuation;
    std::shared_ptr<SharedResult<T>> spawned;  // set when the task was spawned
    Outcome<T> outcome;

    PromiseBase() = default;
    PromiseBase(const PromiseBase&) = delete;
    PromiseBase& operator=(const PromiseBase&) = delete;
    ~PromiseBase() {
        if (spawned) spawned->abandon();  // does nothing once settled
    }

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() { outcome.template emplace<2>(std::current_exception()); }

    std::coroutine_handle<> finished() noexcept {
        if (continuation) return continuation;
        if (spawned) spawned->settle(std::move(outcome));
        return std::noop_coroutine();
    }
};

template <class T>
class TaskPromise : public PromiseBase<T> {
public:
    Task<T> get_return_object();
    template <std::convertible_to<T> Value>
    void return_value(Value&& value) {
        this->outcome.template emplace<1>(std::forward<Value>(value));
    }
};

template <>
class TaskPromise<void> : public PromiseBase<void> {
public:
    Task<void> get_return_object();
    void return_void() { outcome.emplace<1>(); }
};

// Runs a task inside the awaiting one, and gives its result.
template <class T>
class TaskAwaiter {
public:
    explicit TaskAwaiter(std::coroutine_handle<TaskPromise<T>> child) : child_(child) {}

    bool await_ready() const noexcept { return false; }
    template <TaskPromiseType Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> caller) noexcept {
        child_.promise().root = caller.promise().root;
        child_.promise().continuation = caller;
        return child_;
    }
    T await_resume() { return takeOutcome<T>(child_.promise().outcome); }

private:
    std::coroutine_handle<TaskPromise<T>> child_;
};

class StopTokenAwaiter {
public:
    bool await_ready() const noexcept { return false; }
    template <TaskPromiseType Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        stop_ = rootOf(handle).stop();
        return false;
    }
    std::stop_token await_resume() { return std::move(stop_); }

private:
    std::stop_token stop_;
};

class SleepAwaiter {
public:
    explicit SleepAwaiter(std::chrono::nanoseconds delay) : delay_(delay) {}

    bool await_ready() const noexcept { return false; }
    template <TaskPromiseType Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        TaskRoot& root = rootOf(handle);
        if (root.stop().stop_requested()) {
            stopped_ = true;
            return false;
        }
        auto waiter = std::make_shared<Waiter>(Resumption(root.shared_from_this(), handle), &stopped_);
        root.executor().postAfter(delay_, [waiter] { waiter->wake(false); });
        stopWatch_.watch(root.stop(), waiter);
        return true;
    }
    void await_resume() const {
        if (stopped_) throw Cancelled();
    }

private:
    std::chrono::nanoseconds delay_;
    bool stopped_ = false;
    StopWatch stopWatch_;
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Awaited once: `co_await task()` or `co_await std::move(task)`.
    detail::TaskAwaiter<T> operator co_await() && noexcept { return detail::TaskAwaiter<T>(handle_); }

private:
    friend promise_type;
    template <class U>
    friend TaskHandle<U> spawnTask(Executor&, std::optional<std::weak_ptr<const void>>, Task<U>);

    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

    std::coroutine_handle<promise_type> handle_;
};

template <class T>
Task<T> detail::TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> detail::TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// A spawned task, shared by any number of copies: ask it to stop, see whether
// it has ended, or wait for its result from another task (a copy of its
// value, or its exception; a task destroyed unfinished never gives one).
template <class T>
class TaskHandle {
public:
    void cancel() const { result_->stop.request_stop(); }
    // Finished, failed, or destroyed unfinished.
    bool isDone() const { return result_->ended(); }

    detail::JoinAwaiter<T> operator co_await() const { return detail::JoinAwaiter<T>(result_); }

private:
    template <class U>
    friend TaskHandle<U> spawnTask(Executor&, std::optional<std::weak_ptr<const void>>, Task<U>);

    explicit TaskHandle(std::shared_ptr<detail::SharedResult<T>> result) : result_(std::move(result)) {}

    std::shared_ptr<detail::SharedResult<T>> result_;
};

template <class T>
TaskHandle<T> spawnTask(Executor& executor, std::optional<std::weak_ptr<const void>> owner, Task<T> task) {
    auto result = std::make_shared<detail::SharedResult<T>>();
    auto handle = std::exchange(task.handle_, {});
    handle.promise().spawned = result;
    auto root = std::make_shared<detail::TaskRoot>(executor, result->stop.get_token(), std::move(owner), handle);
    handle.promise().root = root.get();
    executor.post(detail::Resumption(std::move(root), handle));
    return TaskHandle<T>(std::move(result));
}

// Starts `task` on `executor` as a task of its own.
template <class T>
TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    return spawnTask(executor, std::nullopt, std::move(task));
}

// Starts `task` holding `owner` weakly: once the owner is gone, the task is
// destroyed at its next resumption instead of resumed.
template <class T>
TaskHandle<T> spawn(Executor& executor, std::weak_ptr<const void> owner, Task<T> task) {
    return spawnTask(executor, std::move(owner), std::move(task));
}

// Waits `delay` on the executor's clock; throws Cancelled when the task's
// stop is requested first, or already was.
inline detail::SleepAwaiter sleep(std::chrono::nanoseconds delay) { return detail::SleepAwaiter(delay); }

// The running task's stop token: `std::stop_token stop = co_await stopToken();`
inline detail::StopTokenAwaiter stopToken() { return {}; }

}  // namespace ruvel
