#include "capture/PortalBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Base/FileSystemError.h"
#include "Files/FileDescriptor.h"
#include "Record/ScreenCaptureError.h"

namespace ruvel {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

// Handlers deal with their own failures; one that escapes would cross sd-bus's C frames.
int handleMessage(sd_bus_message* message, void* handler, sd_bus_error*) {
    try {
        (*static_cast<BusHandler*>(handler))(message);
    } catch (...) {
    }
    return 0;
}

// Until the bus's next deadline (absolute, CLOCK_MONOTONIC µs), at most a minute.
int waitMilliseconds(sd_bus* bus) {
    std::uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) return -1;
    timespec clock{};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    const std::uint64_t now = std::uint64_t(clock.tv_sec) * 1'000'000 + std::uint64_t(clock.tv_nsec) / 1000;
    if (deadline <= now) return 0;
    return static_cast<int>(std::min<std::uint64_t>((deadline - now + 999) / 1000, 60'000));
}

void deleteHandler(void* handler) { delete static_cast<BusHandler*>(handler); }

void check(int result, const char* what) {
    if (result < 0) throw ScreenCaptureError(ScreenCaptureError::failed, std::string(what) + " failed on the bus");
}

}  // namespace

struct PortalBus::State {
    BusConnection bus;
    FileDescriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::mutex mutex;
    std::deque<std::function<void(sd_bus*)>> work;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void(sd_bus*)>> delayed;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

BusConnection openBus(const std::string& address) {
    sd_bus* bus = nullptr;
    int result = address.empty() ? sd_bus_open_user(&bus) : sd_bus_new(&bus);
    BusConnection connection(bus);
    if (result >= 0 && !address.empty()) {
        if ((result = sd_bus_set_address(bus, address.c_str())) >= 0 && (result = sd_bus_set_bus_client(bus, 1)) >= 0) {
            result = sd_bus_start(bus);
        }
    }
    if (result < 0) throw ScreenCaptureError(ScreenCaptureError::failed, "cannot connect to the session bus");
    return connection;
}

PortalBus::PortalBus(const std::string& address) : state_(std::make_shared<State>()) {
    state_->bus = openBus(address);
    if (!state_->wake) throw FileSystemError("eventfd", errno);
    state_->thread = std::thread([state = state_] { serve(*state); });
}

PortalBus::~PortalBus() {
    state_->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // the thread holds the state and ends once the handler returns
    } else {
        state_->thread.join();
    }
}

void PortalBus::post(std::function<void(sd_bus*)> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
}

void PortalBus::postAfter(std::chrono::milliseconds delay, std::function<void(sd_bus*)> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
}

void PortalBus::serve(State& state) {
    sd_bus* bus = state.bus.get();
    while (!state.stopping) {
        std::deque<std::function<void(sd_bus*)>> work;
        int untilDelayed = -1;
        {
            std::lock_guard lock(state.mutex);
            work.swap(state.work);
            const auto now = std::chrono::steady_clock::now();
            while (!state.delayed.empty() && state.delayed.begin()->first <= now) {
                work.push_back(std::move(state.delayed.begin()->second));
                state.delayed.erase(state.delayed.begin());
            }
            if (!state.delayed.empty()) {
                untilDelayed = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(state.delayed.begin()->first - now).count());
            }
        }
        for (auto& item : work) {
            try {
                item(bus);
            } catch (...) {  // as for handlers: work deals with its own failures
            }
        }
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {state.wake.get(), POLLIN, 0}};
        const int untilBus = waitMilliseconds(bus);
        ::poll(fds, 2, untilDelayed < 0 ? untilBus : untilBus < 0 ? untilDelayed : std::min(untilBus, untilDelayed));
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(state.wake.get(), &count, sizeof count);
    }
    // Handlers of pending calls and matches go with the bus, on this thread.
    state.bus.reset();
}

BusMessage portalCall(sd_bus* bus, const char* interface, const char* member) {
    sd_bus_message* call = nullptr;
    check(sd_bus_message_new_method_call(bus, &call, portalName, portalPath, interface, member), member);
    return BusMessage(call);
}

void callAsync(sd_bus* bus, BusMessage call, BusHandler handler, std::uint64_t timeoutSeconds) {
    auto* stored = new BusHandler(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_call_async(bus, &slot, call.get(), handleMessage, stored, timeoutSeconds * 1'000'000);
    if (result < 0) {
        delete stored;
        check(result, "a call");
    }
    // The slot floats: the bus frees it, and the handler with it, after the reply.
    sd_bus_slot_set_destroy_callback(slot, deleteHandler);
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
}

BusSlot matchSignal(sd_bus* bus, const std::string& path, const char* interface, const char* member,
                    BusHandler handler) {
    auto* stored = new BusHandler(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_match_signal(bus, &slot, nullptr, path.c_str(), interface, member, handleMessage, stored);
    if (result < 0) {
        delete stored;
        check(result, member);
    }
    sd_bus_slot_set_destroy_callback(slot, deleteHandler);
    return BusSlot(slot);
}

void appendOptions(sd_bus_message* message, const std::vector<BusOption>& options) {
    check(sd_bus_message_open_container(message, 'a', "{sv}"), "options");
    for (const auto& [key, value] : options) {
        check(sd_bus_message_open_container(message, 'e', "sv"), "an option");
        check(sd_bus_message_append(message, "s", key.c_str()), "an option's name");
        if (const auto* text = std::get_if<std::string>(&value)) {
            check(sd_bus_message_append(message, "v", "s", text->c_str()), "an option's value");
        } else if (const auto* number = std::get_if<std::uint32_t>(&value)) {
            check(sd_bus_message_append(message, "v", "u", *number), "an option's value");
        } else {
            check(sd_bus_message_append(message, "v", "b", int(std::get<bool>(value))), "an option's value");
        }
        check(sd_bus_message_close_container(message), "an option");
    }
    check(sd_bus_message_close_container(message), "options");
}

}  // namespace ruvel
