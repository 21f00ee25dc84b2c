/*
 * Keeps pending work sorted by absolute boot-clock deadline and sets a one-shot timer to the first
 * of them. A new entry re-arms the timer only when it lands in front; once the descriptor turns
 * readable, takeDue() hands out what has expired and re-arms for the rest. Work is returned rather
 * than run here, so it executes without the mutex held.
 */
#include "Base/DelayedWork.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "Base/FileSystemError.h"

namespace ruvel {

namespace {

std::int64_t deadlineAfter(std::chrono::nanoseconds delay) {
    const std::int64_t now = bootTime().count();
    const std::int64_t wait = std::max<std::int64_t>(delay.count(), 0);
    std::int64_t deadline = 0;
    if (__builtin_add_overflow(now, wait, &deadline)) return std::numeric_limits<std::int64_t>::max();
    return deadline;
}

}  // namespace

std::chrono::nanoseconds bootTime() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

DelayedWork::DelayedWork() : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (timer_ < 0) throw FileSystemError("timerfd_create", errno);
}

DelayedWork::~DelayedWork() { ::close(timer_); }

void DelayedWork::add(std::chrono::nanoseconds delay, Executor::Work work) {
    const std::int64_t deadline = deadlineAfter(delay);
    std::lock_guard lock(mutex_);
    auto entry = waiting_.emplace(deadline, std::move(work));
    // An equal deadline is inserted behind those already there, so only a strictly earlier one, or
    // the first entry, changes the timer.
    if (entry == waiting_.begin()) arm();
}

std::vector<Executor::Work> DelayedWork::takeDue() {
    std::uint64_t expirations = 0;
    // The read ends the descriptor's readable state. It doesn't block: with no expiry it fails
    // with EAGAIN and the loop ends.
    while (::read(timer_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    std::vector<Executor::Work> due;
    std::lock_guard lock(mutex_);
    const std::int64_t now = bootTime().count();
    while (!waiting_.empty() && waiting_.begin()->first <= now) {
        due.push_back(std::move(waiting_.begin()->second));
        waiting_.erase(waiting_.begin());
    }
    arm();
    return due;
}

std::multimap<std::int64_t, Executor::Work> DelayedWork::takeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, {});
}

void DelayedWork::arm() const {
    // Left at zero when nothing waits, which disarms the timer.
    itimerspec when{};
    if (!waiting_.empty()) {
        // An absolute time of zero would disarm the timer.
        const std::int64_t deadline = std::max<std::int64_t>(waiting_.begin()->first, 1);
        when.it_value.tv_sec = deadline / 1'000'000'000;
        when.it_value.tv_nsec = deadline % 1'000'000'000;
    }
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace ruvel
