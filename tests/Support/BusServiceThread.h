#pragma once
// A connection to a D-Bus bus (sd-bus) served on a thread of its own: fakes
// of services register their objects and names on it before start(), then
// answer calls on that thread; the test hands it work, such as a signal to
// emit, and waits for it. Independent of the program's QtDBus code.

#include <systemd/sd-bus.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ruvel::test {

class BusServiceThread {
public:
    // Connects to the bus at `address`; when it cannot, failure() says so.
    explicit BusServiceThread(const std::string& address);
    // Stops and joins the thread, then closes the connection.
    ~BusServiceThread();
    BusServiceThread(const BusServiceThread&) = delete;
    BusServiceThread& operator=(const BusServiceThread&) = delete;

    const std::string& failure() const { return failure_; }
    void fail(std::string why) { failure_ = std::move(why); }
    // Before start(), or on the thread.
    sd_bus* bus() const { return bus_; }

    // Serves the connection from now on; nothing without a connection.
    void start();
    // Runs `work` on the thread, flushes what it sent and waits for it.
    void run(const std::function<void()>& work);

private:
    void serve();

    sd_bus* bus_ = nullptr;
    std::string failure_;
    int wake_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    std::thread thread_;
};

}  // namespace ruvel::test
