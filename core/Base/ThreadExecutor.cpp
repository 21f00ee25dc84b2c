/*
 * Runs work one piece at a time on a single thread that sleeps in poll until its eventfd or the
 * delayed work's descriptor becomes readable. Posting queues the work under a mutex and writes the
 * eventfd; the loop then takes the due delayed work and the whole queue as one batch and runs it
 * with the mutex released. Destruction sets the stop flag, wakes the loop, joins the thread and
 * then empties both queues.
 */
#include "Base/ThreadExecutor.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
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

}  // namespace

struct ThreadExecutor::State {
    Descriptor wake{checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd")};
    DelayedWork delayed;
    std::mutex mutex;
    std::deque<Work> posted;
    bool stopping = false;
    std::thread thread;

    // Signals sent before a wake add up in one counter that a single read clears; no work is lost,
    // as the loop takes the whole queue at once.
    void signal() const {
        const std::uint64_t one = 1;
        while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void loop() {
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {delayed.descriptor(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) continue;
            std::uint64_t count = 0;
            // The read does not block, so a wake by the timer alone passes through here with
            // nothing to read.
            while (::read(wake.get(), &count, sizeof count) < 0 && errno == EINTR) {
            }
            std::deque<Work> ready;
            {
                std::lock_guard lock(mutex);
                // Stopping leaves the queue untouched, for the destructor to empty after the join.
                if (stopping) return;
                ready.swap(posted);
            }
            std::vector<Work> batch = delayed.takeDue();
            for (auto& work : ready) batch.push_back(std::move(work));
            for (auto& work : batch) {
                work();
                // Frees what the work captured before the next one runs, not at the end of the
                // batch.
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
        // Swapped out under the lock but destroyed after its release: a destructor that posts
        // would otherwise lock a mutex its own thread holds.
        std::deque<Work> posted;
        {
            std::lock_guard lock(state_->mutex);
            posted.swap(state_->posted);
        }
        auto delayed = state_->delayed.takeAll();
        if (posted.empty() && delayed.empty()) break;
    }
}

// Signalled under the lock: once the work has run, the executor may go, and a
// poster still signalling after its unlock would touch it.
void ThreadExecutor::post(Work work) {
    std::lock_guard lock(state_->mutex);
    state_->posted.push_back(std::move(work));
    state_->signal();
}

void ThreadExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    state_->delayed.add(delay, std::move(work));
}

bool ThreadExecutor::isCurrent() const { return std::this_thread::get_id() == state_->thread.get_id(); }

}  // namespace ruvel
