/*
 * Turns libpulse's asynchronous requests into blocking calls that end at a deadline. A query
 * passes a callback and the address of a local result, then complete() sleeps until the operation
 * settles, so the result outlives the callback that fills it. Callbacks on the loop's thread and a
 * deadline timer wake the same wait, and the condition is tested again after each wake. The
 * queries need a ready context, so connected() comes before them.
 */
#include "capture/PulseClient.h"

#include "Record/CaptureError.h"

namespace ruvel {

namespace {

constexpr const char* clientName = "Ruvel";

// The cast checks nothing: Answer must be exactly the type whose address the query passed as its
// user data.
template <class Answer>
Answer& answerOf(void* data) {
    return *static_cast<Answer*>(data);
}

}  // namespace

PulseClient::PulseClient(const std::string& server, std::function<void()> ready, std::function<void()> lost)
    : ready_(std::move(ready)), lost_(std::move(lost)) {
    // A constructor that throws runs no destructor, so the catch below frees what was made so far;
    // close() copes with a loop or context still null.
    try {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) throw CaptureError::status("pa_threaded_mainloop_new", PA_ERR_INTERNAL);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
        if (!context_) throw CaptureError::status("pa_context_new", PA_ERR_INTERNAL);
        pa_context_set_state_callback(context_, onState, this);
        // A refusal at once (a malformed address) is told by connected(), as one that comes later is.
        pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        // Until this starts the thread, nothing else touches the context, so the calls above take
        // no lock. From here on callbacks may run, even before the constructor returns.
        if (pa_threaded_mainloop_start(loop_) < 0)
            throw CaptureError::status("pa_threaded_mainloop_start", PA_ERR_INTERNAL);
    } catch (...) {
        close();
        throw;
    }
}

void PulseClient::onState(pa_context* context, void* self) {
    auto& client = *static_cast<PulseClient*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (client.ready_) client.ready_();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (!client.closing_ && client.lost_) client.lost_();
        break;
    default: break;
    }
    // The waiter goes on only once this thread gives up the lock, so it sees whatever ready_ or
    // lost_ changed.
    client.wake();
}

// Sleeps once. Any wake gives true, the timer's included, so waitUntil() tests its condition a
// last time before a passed deadline gives false.
bool PulseClient::sleepUntil(Deadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Deadline::duration::zero()) return false;
    // Rounded up, so that 0.4 µs left makes a timer of 1 µs and not one of 0 that fires before the
    // deadline.
    const auto micros = std::chrono::ceil<std::chrono::microseconds>(left).count();
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(micros),
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) { static_cast<PulseClient*>(self)->wake(); },
        this);
    // Gives up the lock while asleep, which lets the callbacks run, and holds it again on return.
    pa_threaded_mainloop_wait(loop_);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return true;
}

void PulseClient::connected(Deadline deadline) {
    const auto settled = [&] {
        const pa_context_state_t state = pa_context_get_state(context_);
        // A failed or ended context settles the wait too, so a refusal is told at once and not at
        // the deadline.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitUntil(deadline, settled)) throw CaptureError::noAggregateDevice();
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) fail("pa_context_connect");
}

void PulseClient::complete(pa_operation* operation, const char* call, Deadline deadline) {
    if (!operation) fail(call);
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseClient*>(self)->wake(); }, this);
    const bool done = waitUntil(deadline, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(operation);
    // Also true after the cancel above, which is why the timeout is thrown first below; cancelled
    // without a timeout means the connection ended.
    const bool cancelled = pa_operation_get_state(operation) == PA_OPERATION_CANCELLED;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    if (!done) throw CaptureError::noAggregateDevice();
    if (cancelled) fail(call);
}

void PulseClient::fail(const char* call) const { throw CaptureError::status(call, pa_context_errno(context_)); }

// Copies the names, as libpulse's info lasts only for the callback.
PulseClient::Defaults PulseClient::Defaults::of(const pa_server_info& info) {
    return {info.default_source_name ? info.default_source_name : "",
            info.default_sink_name ? info.default_sink_name : ""};
}

PulseClient::Defaults PulseClient::defaults(Deadline deadline) {
    Defaults names;
    const auto answer = [](pa_context*, const pa_server_info* info, void* data) {
        if (info) answerOf<Defaults>(data) = Defaults::of(*info);
    };
    complete(pa_context_get_server_info(context_, answer, &names), "pa_context_get_server_info", deadline);
    return names;
}

std::optional<PulseClient::Source> PulseClient::source(const std::string& name, Deadline deadline) {
    std::optional<Source> found;
    const auto answer = [](pa_context*, const pa_source_info* info, int, void* data) {
        // A list query ends with a call without info. It must not touch the result: `found` keeps
        // the source told before it, or stays empty when there was none.
        if (!info) return;
        answerOf<std::optional<Source>>(data) =
            Source{info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec, info->channel_map};
    };
    complete(pa_context_get_source_info_by_name(context_, name.c_str(), answer, &found),
             "pa_context_get_source_info_by_name", deadline);
    return found;
}

std::optional<std::string> PulseClient::monitorOf(const std::string& sink, Deadline deadline) {
    std::optional<std::string> monitor;
    const auto answer = [](pa_context*, const pa_sink_info* info, int, void* data) {
        if (!info || !info->monitor_source_name || !*info->monitor_source_name) return;
        answerOf<std::optional<std::string>>(data) = info->monitor_source_name;
    };
    complete(pa_context_get_sink_info_by_name(context_, sink.c_str(), answer, &monitor),
             "pa_context_get_sink_info_by_name", deadline);
    return monitor;
}

void PulseClient::close() noexcept {
    if (!loop_) return;
    {
        // The lock ends with this block: stopping the loop joins its thread, which needs the lock
        // to finish.
        Lock lock(*this);
        closing_ = true;
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

}  // namespace ruvel
