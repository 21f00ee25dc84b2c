#pragma once
// A D-Bus connection on a thread of its own, for the desktop portal. sd-bus
// objects belong to one thread, so every use of the connection is work
// posted to that thread, and method replies and signals come back as
// callbacks on it. Connecting fails with ScreenCaptureError (-3821).

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ruvel {

struct BusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;

struct BusSlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
// A signal subscription: it ends with the slot.
using BusSlot = std::unique_ptr<sd_bus_slot, BusSlotUnref>;

// The handler of a method's reply, which may be an error
// (sd_bus_message_is_method_error), or of a signal.
using BusHandler = std::function<void(sd_bus_message* message)>;

// A value of a portal option (a{sv}).
using BusOption = std::pair<std::string, std::variant<std::string, std::uint32_t, bool>>;

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusConnection = std::unique_ptr<sd_bus, BusUnref>;

// A client connection to the bus at `address`, a D-Bus address, or the
// user's session bus when empty; throws ScreenCaptureError (-3821).
BusConnection openBus(const std::string& address);

class PortalBus {
public:
    explicit PortalBus(const std::string& address);
    // May run on the bus thread itself (the last holder let go in a
    // handler): the thread then ends after the handler.
    ~PortalBus();
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    // Runs `work` on the bus thread, after the work posted before it. Work
    // left at destruction is dropped.
    void post(std::function<void(sd_bus* bus)> work);
    // Runs `work` on the bus thread once `delay` has passed.
    void postAfter(std::chrono::milliseconds delay, std::function<void(sd_bus* bus)> work);

private:
    struct State;
    static void serve(State& state);

    std::shared_ptr<State> state_;
};

// These run on the bus thread.

// A method call to the portal's object.
BusMessage portalCall(sd_bus* bus, const char* interface, const char* member);
// Calls a method and hands its reply, or its failure, to `handler`; a
// reply that takes longer than `timeoutSeconds` is a failure.
void callAsync(sd_bus* bus, BusMessage call, BusHandler handler, std::uint64_t timeoutSeconds = 30);
BusSlot matchSignal(sd_bus* bus, const std::string& path, const char* interface, const char* member,
                    BusHandler handler);
// Appends options as a{sv}.
void appendOptions(sd_bus_message* message, const std::vector<BusOption>& options);

}  // namespace ruvel
