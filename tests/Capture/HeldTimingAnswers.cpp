/*
 * Replaces pa_stream_update_timing_info, pa_stream_disconnect and pa_threaded_mainloop_lock for
 * this program and joins them through one process-wide Holding, guarded by its mutex. Once a
 * HeldTimingAnswers has set the daemon, the state moves from the first timing request (paused)
 * through a disconnect (released) to the next lock taken off the loop's thread (ended), where the
 * outcome of the wait is kept as settled. Callbacks go by way of answered, which decides whether
 * they still reach the capture. With no daemon set, the three functions go straight through to
 * libpulse.
 */
#include "HeldTimingAnswers.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace ruvel::test {

namespace {

using Clock = std::chrono::steady_clock;

// How long the server may take to answer once it runs again.
constexpr auto answerLimit = std::chrono::seconds(30);

// RTLD_NEXT looks past this program to the next definition of the name, libpulse's own. A plain
// call by name would land in the replacement below.
template <class Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

struct Request {
    pa_stream_success_cb_t callback;
    void* data;
};

struct Holding {
    std::mutex mutex;
    std::condition_variable changed;
    PulseDaemon* daemon = nullptr;  // while holding
    bool paused = false;
    bool released = false;
    bool ended = false;
    bool settled = false;
    int late = 0;
    // A list, because libpulse holds a pointer to each Request as its callback data, and growing a
    // vector would move them.
    std::list<Request> requests;
    std::vector<pa_operation*> operations;  // a reference of our own to each, until the connection ends
};

// Built on first use, so the replaced functions can be called before a HeldTimingAnswers exists.
Holding& holding() {
    static Holding held;
    return held;
}

void answered(pa_stream* stream, int success, void* data) {
    const Request& request = *static_cast<Request*>(data);
    {
        std::lock_guard lock(holding().mutex);
        if (holding().released) {
            ++holding().late;
            return;
        }
    }
    // Called with the mutex let go: the callback may itself call one of the replaced functions,
    // which take this same non-recursive mutex.
    request.callback(stream, success, request.data);
}

// Off the connection's thread, with the connection's lock: whether every
// request held was answered or cancelled; lets go of them once they all were.
bool allSettled(pa_threaded_mainloop* loop) {
    const auto lock = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_lock");
    const auto unlock = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_unlock");
    // The loop's lock comes before our mutex, the same order as in a timing request or an answer,
    // which run with the loop's lock held. The reverse order could deadlock.
    lock(loop);
    std::lock_guard held(holding().mutex);
    for (pa_operation* operation : holding().operations) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            unlock(loop);
            return false;
        }
    }
    for (pa_operation* operation : holding().operations) pa_operation_unref(operation);
    holding().operations.clear();
    unlock(loop);
    return true;
}

}  // namespace

HeldTimingAnswers::HeldTimingAnswers(PulseDaemon& daemon) {
    std::lock_guard lock(holding().mutex);
    holding().daemon = &daemon;
}

HeldTimingAnswers::~HeldTimingAnswers() {
    std::lock_guard lock(holding().mutex);
    // A server left paused here would answer no later client.
    if (holding().paused) holding().daemon->resume();
    // The end of the connection let go of them all, but in a case whose server never answered.
    holding().operations.clear();
    holding().requests.clear();
    holding().daemon = nullptr;
    holding().paused = holding().released = holding().ended = holding().settled = false;
    holding().late = 0;
}

bool HeldTimingAnswers::requested(std::chrono::milliseconds wait) {
    std::unique_lock lock(holding().mutex);
    // True only between the first held request and the lock that ends the connection, which clears
    // paused again.
    return holding().changed.wait_for(lock, wait, [] { return holding().paused; });
}

int HeldTimingAnswers::answeredAfterRelease() {
    std::lock_guard lock(holding().mutex);
    return holding().late;
}

bool HeldTimingAnswers::settled() {
    std::lock_guard lock(holding().mutex);
    return holding().settled;
}

}  // namespace ruvel::test

using namespace ruvel::test;

extern "C" pa_operation* pa_stream_update_timing_info(pa_stream* stream, pa_stream_success_cb_t callback, void* data) {
    static const auto pass =
        real<pa_operation* (*)(pa_stream*, pa_stream_success_cb_t, void*)>("pa_stream_update_timing_info");
    std::lock_guard lock(holding().mutex);
    if (!holding().daemon || holding().released || !callback) return pass(stream, callback, data);
    // Stored before the call, since its address is the data that answered gets back.
    Request& request = holding().requests.emplace_back(Request{callback, data});
    pa_operation* operation = pass(stream, answered, &request);
    if (!operation) return nullptr;
    // With our own reference the operation's state can still be read after the capture drops its
    // reference.
    holding().operations.push_back(pa_operation_ref(operation));
    if (!holding().paused) {
        holding().daemon->pause();
        holding().paused = true;
        holding().changed.notify_all();
    }
    return operation;
}

extern "C" int pa_stream_disconnect(pa_stream* stream) {
    static const auto pass = real<int (*)(pa_stream*)>("pa_stream_disconnect");
    {
        std::lock_guard lock(holding().mutex);
        // Set before the real disconnect, so an answer from here on counts as late. Without a held
        // request nothing changes.
        if (holding().paused) holding().released = true;
    }
    return pass(stream);
}

extern "C" void pa_threaded_mainloop_lock(pa_threaded_mainloop* loop) {
    static const auto pass = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_lock");
    bool ending = false;
    {
        std::lock_guard lock(holding().mutex);
        // The loop's own thread must not wait here, as it is the one that takes the answers; ended
        // lets the wait happen once.
        if (holding().released && !holding().ended && !pa_threaded_mainloop_in_thread(loop)) {
            holding().ended = ending = true;
            holding().daemon->resume();
            holding().paused = false;
        }
    }
    if (ending) {
        const auto deadline = Clock::now() + answerLimit;
        bool settled = false;
        // Neither lock is held while sleeping, so the loop's thread can run the answers between
        // two looks.
        while (!(settled = allSettled(loop)) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(holding().mutex);
        holding().settled = settled;
    }
    pass(loop);
}
