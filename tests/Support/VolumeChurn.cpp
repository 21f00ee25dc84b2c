#include "Support/VolumeChurn.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <memory>
#include <utility>

namespace ruvel::test {

namespace {

struct FreeLoop {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct EndContext {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

// One turn of the loop, waiting at most 100 ms for the server; false once the loop fails.
bool turn(pa_mainloop* loop) {
    return pa_mainloop_prepare(loop, 100'000) >= 0 && pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

}  // namespace

VolumeChurn::VolumeChurn(std::string server, std::string sink)
    : thread_([this, server = std::move(server), sink = std::move(sink)](const std::stop_token& stop) {
          run(stop, server, sink);
      }) {}

// A server that stops answering ends the churn: each wait is a turn of at most 100 ms, checked against `stop`.
void VolumeChurn::run(const std::stop_token& stop, const std::string& server, const std::string& sink) {
    const std::unique_ptr<pa_mainloop, FreeLoop> loop(pa_mainloop_new());
    if (!loop) return;
    const std::unique_ptr<pa_context, EndContext> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "volume churn"));
    if (!context || pa_context_connect(context.get(), server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    while (pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        if (stop.stop_requested() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) || !turn(loop.get()))
            return;
    }
    bool louder = false;
    while (!stop.stop_requested()) {
        louder = !louder;
        pa_cvolume volume;
        // One channel sets them all.
        pa_cvolume_set(&volume, 1, louder ? PA_VOLUME_NORM : PA_VOLUME_NORM / 2);
        bool made = false;
        pa_operation* change = pa_context_set_sink_volume_by_name(
            context.get(), sink.c_str(), &volume,
            [](pa_context*, int success, void* answer) { *static_cast<bool*>(answer) = success != 0; }, &made);
        if (!change) return;
        bool going = true;
        while (going && pa_operation_get_state(change) == PA_OPERATION_RUNNING)
            going = !stop.stop_requested() && turn(loop.get());
        // Unanswered, its callback is never called.
        if (pa_operation_get_state(change) == PA_OPERATION_RUNNING) pa_operation_cancel(change);
        pa_operation_unref(change);
        if (!made) return;
        ++changes_;
    }
}

}  // namespace ruvel::test
