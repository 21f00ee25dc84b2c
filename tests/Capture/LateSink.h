#pragma once
// A sink that plays what it renders long after, as a Bluetooth headset's
// does, which the tests' null sinks cannot be: this program stands in for
// libpulse's pa_stream_get_timing_info, and while a LateSink lives, the
// timing of a stream that records a sink's monitor tells the sink's latency
// `extra` longer than the server does. Other streams' timing is the server's.

#include <chrono>

namespace ruvel::test {

class LateSink {
public:
    explicit LateSink(std::chrono::milliseconds extra);
    ~LateSink();
    LateSink(const LateSink&) = delete;
    LateSink& operator=(const LateSink&) = delete;
};

}  // namespace ruvel::test
