#include "ManualExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace ruvel::test {

namespace {

// More work than any test posts in one go: past it, something posts for ever.
constexpr std::size_t runLimit = 1'000'000;

}  // namespace

ManualExecutor::~ManualExecutor() {
    // Dropping work may let go of tasks whose destruction posts again.
    for (;;) {
        std::deque<Work> queue;
        std::multimap<std::chrono::nanoseconds, Work> delayed;
        {
            std::lock_guard lock(mutex_);
            queue.swap(queue_);
            delayed.swap(delayed_);
        }
        if (queue.empty() && delayed.empty()) break;
    }
}

// Notified under the lock: once the work has run, the test may destroy the
// executor, and a poster still notifying after its unlock would touch it.
void ManualExecutor::post(Work work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    posted_.notify_all();
}

void ManualExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    std::lock_guard lock(mutex_);
    const auto wait = std::max(delay, std::chrono::nanoseconds(0));
    const auto deadline = wait > std::chrono::nanoseconds::max() - now_ ? std::chrono::nanoseconds::max() : now_ + wait;
    delayed_.emplace(deadline, std::move(work));
}

std::chrono::nanoseconds ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualExecutor::delayedCount() const {
    std::lock_guard lock(mutex_);
    return delayed_.size();
}

std::size_t ManualExecutor::postedCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ManualExecutor::runOne() {
    Work work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    work();
    return true;
}

std::size_t ManualExecutor::runPending() {
    std::size_t count = 0;
    while (runOne()) {
        if (++count == runLimit) {
            ADD_FAILURE() << "posted work keeps posting work";
            break;
        }
    }
    return count;
}

void ManualExecutor::advance(std::chrono::nanoseconds by) {
    runPending();
    const auto start = now();
    const auto end = by > std::chrono::nanoseconds::max() - start ? std::chrono::nanoseconds::max() : start + by;
    for (;;) {
        Work work;
        {
            std::lock_guard lock(mutex_);
            if (delayed_.empty() || delayed_.begin()->first > end) break;
            now_ = std::max(now_, delayed_.begin()->first);
            work = std::move(delayed_.begin()->second);
            delayed_.erase(delayed_.begin());
        }
        work();
        work = nullptr;
        runPending();
    }
    std::lock_guard lock(mutex_);
    now_ = end;
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        // Short waits: `done` may also turn on through another thread's work.
        std::unique_lock lock(mutex_);
        posted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(2)),
                           [this] { return !queue_.empty(); });
    }
}

}  // namespace ruvel::test
