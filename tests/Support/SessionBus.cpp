#include "Support/SessionBus.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ruvel::test {

namespace {

// A session bus that lets everyone talk and own names, and starts no service.
std::string configuration(const std::filesystem::path& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

bool answers(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    const bool connected =
        sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0;
    sd_bus_flush_close_unref(bus);
    return connected;
}

}  // namespace

SessionBus::SessionBus() {
    const auto socket = folder_ / "bus";
    writeFile(folder_ / "session.conf", configuration(socket));
    try {
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                     "--config-file=" + (folder_ / "session.conf").string()},
            folder_ / "log");
    } catch (const std::runtime_error& error) {
        failure_ = error.what();
        return;
    }
    address_ = "unix:path=" + socket.string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answers(address_)) {
        if (std::chrono::steady_clock::now() >= deadline || !process_->running()) {
            failure_ = "dbus-daemon did not answer within 10 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ruvel::test
