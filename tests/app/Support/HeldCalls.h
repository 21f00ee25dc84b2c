#pragma once
// Wraps a function so that each call does its work at once and then waits,
// on its own thread, until the test lets it return: the test decides the
// order in which overlapping loads finish. A call that nobody releases
// returns after a generous deadline, so a failing test ends.
//
//     test::HeldCalls<int(int)> held([](int x) { return x * 2; });
//     seams.loader = held.function();
//     ... held.waitForCalls(2); held.release(1); held.release(0);

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace ruvel::test {

template <class Signature>
class HeldCalls;

template <class Result, class... Args>
class HeldCalls<Result(Args...)> {
public:
    explicit HeldCalls(std::function<Result(Args...)> work) : state_(std::make_shared<State>()) {
        state_->work = std::move(work);
    }
    // Lets every call go: the model may be destroyed only after its calls returned.
    ~HeldCalls() { releaseAll(); }
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    // The function to hand over; it may outlive this object.
    std::function<Result(Args...)> function() const {
        return [state = state_](Args... args) -> Result {
            std::exception_ptr error;
            std::optional<Result> result;
            try {
                result.emplace(state->work(args...));
            } catch (...) {
                error = std::current_exception();
            }
            std::unique_lock lock(state->mutex);
            const std::size_t index = state->arrived++;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(60),
                                    [&] { return state->all || state->released.contains(index); });
            if (error) std::rethrow_exception(error);
            return std::move(*result);
        };
    }

    // Waits until `count` calls have done their work; false after `deadline`.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, deadline, [&] { return state_->arrived >= count; });
    }
    std::size_t calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->arrived;
    }
    // Lets the call that arrived `index`-th (from 0) return.
    void release(std::size_t index) {
        std::lock_guard lock(state_->mutex);
        state_->released.insert(index);
        state_->changed.notify_all();
    }
    // Lets every call return, later ones too.
    void releaseAll() {
        std::lock_guard lock(state_->mutex);
        state_->all = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::function<Result(Args...)> work;
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t arrived = 0;
        std::set<std::size_t> released;
        bool all = false;
    };

    std::shared_ptr<State> state_;
};

}  // namespace ruvel::test
