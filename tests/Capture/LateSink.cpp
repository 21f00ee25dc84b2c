/*
 * Replaces libpulse's pa_stream_get_timing_info and adds a set lateness to the sink latency it
 * reports for streams that record a monitor. LateSink's constructor and destructor set and clear
 * that lateness in one process-wide, mutex-guarded Lateness, which also owns the altered copies.
 */
#include "LateSink.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <map>
#include <mutex>
#include <string_view>

namespace ruvel::test {

namespace {

struct Lateness {
    std::mutex mutex;
    pa_usec_t extra = 0;
    // The answer last given for each stream: libpulse's own stays valid until
    // the stream's next call, and so does this copy.
    std::map<const pa_stream*, pa_timing_info> told;
};

Lateness& lateness() {
    static Lateness late;
    return late;
}

// PulseAudio names a sink's monitor source after the sink with ".monitor" added. A stream with no
// device name counts as no monitor.
bool recordsAMonitor(pa_stream* stream) {
    const char* device = pa_stream_get_device_name(stream);
    return device && std::string_view(device).ends_with(".monitor");
}

}  // namespace

LateSink::LateSink(std::chrono::milliseconds extra) {
    std::lock_guard lock(lateness().mutex);
    lateness().extra = pa_usec_t(std::chrono::microseconds(extra).count());
}

LateSink::~LateSink() {
    std::lock_guard lock(lateness().mutex);
    lateness().extra = 0;
    lateness().told.clear();
}

}  // namespace ruvel::test

extern "C" const pa_timing_info* pa_stream_get_timing_info(pa_stream* stream) {
    using Real = const pa_timing_info* (*)(pa_stream*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pa_stream_get_timing_info"));
    const pa_timing_info* timing = real(stream);
    auto& late = ruvel::test::lateness();
    std::lock_guard lock(late.mutex);
    if (!timing || late.extra == 0 || !ruvel::test::recordsAMonitor(stream)) return timing;
    pa_timing_info& told = late.told[stream];
    // Copied afresh each time, so the extra does not add up: 5,000 us from the server with 200,000
    // extra gives 205,000 on each call.
    told = *timing;
    told.sink_usec += late.extra;
    return &told;
}
