#include "Base/ThreadExecutor.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Base/FileSystemError.h"

namespace ruvel {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int checked(int fd, const char* operation) {
    if (fd < 0) throw FileSystemError(operation, errno);
    return fd;
}

// Empties a counter descriptor (eventfd, timerfd); EAGAIN means nothing was due.
void drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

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

struct ThreadExecutor::State {
    Descriptor wake{checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")};
    Descriptor timer{checked(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd_create")};
    std::mutex mutex;
    std::deque<Work> posted;
    // By deadline in CLOCK_BOOTTIME nanoseconds; equal deadlines keep their order.
    std::multimap<std::int64_t, Work> delayed;
    bool stopping = false;
    std::thread thread;

    void signal() const {
        const std::uint64_t one = 1;
        while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // Sets the timer to the earliest deadline; called with the mutex held.
    void arm() const {
        itimerspec when{};
        if (!delayed.empty()) {
            const std::int64_t deadline = std::max<std::int64_t>(delayed.begin()->first, 1);
            when.it_value.tv_sec = deadline / 1'000'000'000;
            when.it_value.tv_nsec = deadline % 1'000'000'000;
        }
        ::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void loop() {
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {timer.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) continue;
            drain(wake.get());
            drain(timer.get());
            std::deque<Work> batch;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                const std::int64_t now = bootTime().count();
                while (!delayed.empty() && delayed.begin()->first <= now) {
                    batch.push_back(std::move(delayed.begin()->second));
                    delayed.erase(delayed.begin());
                }
                arm();
                for (auto& work : posted) batch.push_back(std::move(work));
                posted.clear();
            }
            for (auto& work : batch) {
                work();
                work = nullptr;
            }
        }
    }
};

ThreadExecutor::ThreadExecutor(const std::string& name) : state_(std::make_unique<State>()) {
    try {
        state_->thread = std::thread([state = state_.get()] { state->loop(); });
    } catch (const std::system_error& error) {
        throw FileSystemError("pthread_create", error.code().value());
    }
    ::pthread_setname_np(state_->thread.native_handle(), name.substr(0, 15).c_str());
}

ThreadExecutor::~ThreadExecutor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->signal();
    state_->thread.join();
    // Work dropped here may let go of tasks whose destruction posts again.
    for (;;) {
        std::deque<Work> posted;
        std::multimap<std::int64_t, Work> delayed;
        {
            std::lock_guard lock(state_->mutex);
            posted.swap(state_->posted);
            delayed.swap(state_->delayed);
        }
        if (posted.empty() && delayed.empty()) break;
    }
}

void ThreadExecutor::post(Work work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.push_back(std::move(work));
    }
    state_->signal();
}

void ThreadExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    const std::int64_t deadline = deadlineAfter(delay);
    std::lock_guard lock(state_->mutex);
    auto entry = state_->delayed.emplace(deadline, std::move(work));
    if (entry == state_->delayed.begin()) state_->arm();
}

bool ThreadExecutor::isCurrent() const { return std::this_thread::get_id() == state_->thread.get_id(); }

}  // namespace ruvel
