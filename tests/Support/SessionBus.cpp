/*
 * Starts a private D-Bus daemon in a temporary folder and returns from the constructor once a
 * client can connect to its socket, or with the reason kept as text.
 */
#include "Support/SessionBus.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "Support/ServiceStart.h"

namespace ruvel::test {

namespace {

bool answers(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    // Fails while the socket file is missing or nobody listens on it, which is what the
    // constructor polls for.
    const bool connected =
        sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0;
    // Reached after a failed step too, so repeated polls leak no bus object.
    sd_bus_flush_close_unref(bus);
    return connected;
}

}  // namespace

SessionBus::SessionBus() {
    try {
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"bash", RUVEL_TEST_SERVICES, "--session-bus-daemon", folder_.path().string()},
            folder_ / "log");
    } catch (const std::runtime_error& error) {
        // A non-empty text is what makes running() false; address_ stays empty here.
        failure_ = error.what();
        return;
    }
    address_ = "unix:path=" + (folder_ / "bus").string();
    const auto deadline = std::chrono::steady_clock::now() + serviceStartLimit;
    while (!answers(address_)) {
        // Tested only after a failed attempt, so the bus is tried at least once, and a process
        // that has exited ends the wait early.
        if (std::chrono::steady_clock::now() >= deadline || !process_->running()) {
            failure_ = "dbus-daemon did not answer " + withinStartLimit();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ruvel::test
