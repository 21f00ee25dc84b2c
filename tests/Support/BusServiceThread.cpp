/*
 * Runs an sd-bus connection on one thread and lets other threads pass it work. run() queues a
 * closure under mutex_, writes to the eventfd wake_ and waits; serve() takes the queue, runs it,
 * handles bus messages and sleeps in poll. The destructor sets stopping_ and wakes the loop the
 * same way.
 */
#include "Support/BusServiceThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <future>

namespace ruvel::test {

BusServiceThread::BusServiceThread(const std::string& address) : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
        failure_ = "cannot connect to " + address;
    }
}

BusServiceThread::~BusServiceThread() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (bus_) sd_bus_flush_close_unref(bus_);
    ::close(wake_);
}

void BusServiceThread::start() {
    if (failure_.empty()) thread_ = std::thread([this] { serve(); });
}

void BusServiceThread::run(const std::function<void()>& work) {
    if (!thread_.joinable()) return;
    // The closure refers to done and work by reference, so this call must outlast it. Called on
    // the serving thread, run() would wait for itself.
    std::promise<void> done;
    {
        std::lock_guard lock(mutex_);
        work_.push_back([&] {
            work();
            sd_bus_flush(bus_);
            done.set_value();
        });
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    done.get_future().wait();
}

void BusServiceThread::serve() {
    while (!stopping_) {
        std::deque<std::function<void()>> pending;
        {
            std::lock_guard lock(mutex_);
            // Swapped out so that items run without mutex_ and others can be queued meanwhile.
            pending.swap(work_);
        }
        for (auto& item : pending) item();
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
        ::poll(fds, 2, 100);
        // Reading sets the eventfd counter back to zero; left unread, it would make poll return at
        // once on every round.
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
    }
}

}  // namespace ruvel::test
