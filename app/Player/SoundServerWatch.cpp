/*
 * Holds a PulseAudio connection on a loop thread of its own and raises one atomic flag, which
 * nothing here lowers again, when the connection cannot be made, fails or ends.
 */
#include "Player/SoundServerWatch.h"

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

namespace ruvel::QtMediaEngine {

SoundServerWatch::SoundServerWatch() {
    loop_ = pa_threaded_mainloop_new();
    context_ = loop_ ? pa_context_new(pa_threaded_mainloop_get_api(loop_), "ruvel player") : nullptr;
    if (!context_) {
        gone_ = true;
        return;
    }
    // Set before the connect, so that no change of state is missed.
    pa_context_set_state_callback(context_, &SoundServerWatch::stateChanged, this);
    // Failed at once when no server answers: then Qt's client has none either.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0)
        gone_ = true;
}

SoundServerWatch::~SoundServerWatch() {
    // The loop's thread stops first, so that no callback runs while the context is taken down; the
    // loop is freed last, since the context works through its api.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

void SoundServerWatch::stateChanged(pa_context* context, void* watch) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        static_cast<SoundServerWatch*>(watch)->gone_ = true;
}

const SoundServerWatch& soundServer() {
    static const SoundServerWatch watch;
    return watch;
}

}  // namespace ruvel::QtMediaEngine
