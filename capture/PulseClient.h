#pragma once
// One client of the sound server: a libpulse threaded main loop and a
// context on it, named "Ruvel". Every libpulse call on the context or its
// streams is made under a Lock; callbacks run on the loop's thread, which
// holds the lock for them. Waits end at a deadline, kept by a timer on the
// loop. Failures of libpulse calls are CaptureError::status with the call's
// name and libpulse's error code; a server that does not answer before the
// deadline is CaptureError::noAggregateDevice. close() (or destruction)
// disconnects and stops the loop's thread; streams must be gone before it.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ruvel {

class PulseClient {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Starts connecting to `server` (libpulse's own choice, PULSE_SERVER
    // included, when empty); never spawns a server. Fails only when libpulse
    // cannot make its loop or context. On the loop's thread, `ready` runs
    // when the connection becomes ready, and `lost` when it fails or ends
    // before close(), whether it was ready or not (a refusal may come while
    // this constructor runs).
    explicit PulseClient(const std::string& server, std::function<void()> ready = {}, std::function<void()> lost = {});
    ~PulseClient() { close(); }
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    class Lock {
    public:
        explicit Lock(PulseClient& client) : loop_(client.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* context() const { return context_; }

    // Wakes the waiter; for callbacks on the loop's thread.
    void wake() { pa_threaded_mainloop_signal(loop_, 0); }
    // Under the lock, off the loop's thread: waits until `ready()` holds or
    // the deadline passes, and says which.
    template <class Ready>
    bool waitUntil(Deadline deadline, Ready ready) {
        while (!ready()) {
            if (!sleepUntil(deadline)) return false;
        }
        return true;
    }

    // How long a stream or a watcher waits for the connection to be ready.
    static constexpr auto startLimit = std::chrono::seconds(2);
    // Under the lock: waits until the connection is ready; fails when it is
    // refused or the deadline passes.
    void connected(Deadline deadline);
    // Under the lock: waits for an operation that `call` made and releases
    // it; fails when `call` made none, when the connection failed meanwhile,
    // or at the deadline (which cancels it, so its callback never runs).
    void complete(pa_operation* operation, const char* call, Deadline deadline);
    // The error of a failed call: status(call, the context's error code).
    [[noreturn]] void fail(const char* call) const;

    struct Defaults {
        std::string source;
        std::string sink;

        static Defaults of(const pa_server_info& info);
        bool operator==(const Defaults&) const = default;
    };
    struct Source {
        bool monitor = false;
        pa_sample_spec spec{};
        pa_channel_map map{};
    };
    // Under the lock: the names of the default source and sink (empty when there is none).
    Defaults defaults(Deadline deadline);
    // Under the lock: the source of that name, or none.
    std::optional<Source> source(const std::string& name, Deadline deadline);
    // Under the lock: the name of the sink's monitor source, or none.
    std::optional<std::string> monitorOf(const std::string& sink, Deadline deadline);

    void close() noexcept;

private:
    bool sleepUntil(Deadline deadline);
    static void onState(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::function<void()> ready_;
    std::function<void()> lost_;
    bool closing_ = false;
};

}  // namespace ruvel
