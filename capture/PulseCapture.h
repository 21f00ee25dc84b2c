#pragma once
// The capture of one stretch on the sound server: one client with two
// record streams, the default source (the microphone, at its own channel
// count) and the default sink's monitor (the computer's sound, in stereo),
// both float at 48,000 Hz in fragments of about 10 ms, or as large as the
// server grants the microphone. Neither follows a new default device: the
// recorder remakes the capture for that. Every frame read goes into the
// DriftCombiner at the time the server's timing says it was captured (the
// computer's sound: when its sink plays it), and the combined timeline
// goes out in cycles of two buffers, the microphone's and the computer's
// sound, from the moment the capture was made to the moment it was stopped:
// the first cycle, sent as it is made, holds no frame and carries that
// moment; stop() waits, within stopLimit, for the delivery a stream still
// owes. Making it fails with CaptureError: no default source or a monitor
// as the default source is noMicrophone; no default sink or monitor, or a
// sound stream the server refuses, is noTap; streams not both ready within
// 2 s is noAggregateDevice; a failed libpulse call is status. A failed
// start removes its streams, then the connection, then the loop: nothing
// stays on the server. A stream that fails while the capture runs rings the
// alarm.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Record/AudioCapture.h"
#include "capture/DriftCombiner.h"
#include "capture/PulseClient.h"
#include "capture/StreamAlarm.h"

namespace ruvel {

class PulseCapture final : public AudioCapture {
public:
    static constexpr double rate = 48000;
    // The longest stop() waits for a stream's last delivery.
    static constexpr std::chrono::milliseconds stopLimit{3000};

    PulseCapture(const std::string& server, std::shared_ptr<StreamAlarm> alarm);
    ~PulseCapture() override { stop(); }

    void stop() noexcept override;

private:
    // One record stream and how its deliveries are read.
    struct Input {
        PulseCapture* capture = nullptr;
        pa_stream* stream = nullptr;
        std::size_t frameBytes = 0;
        std::int64_t readAt = -1;  // host time of its last delivery read; -1 before the first
        // The server's answer to a request for its timing, while it has not
        // come: cancelled when the stream is let go, so that it never reads one.
        pa_operation* refreshing = nullptr;
    };

    void start();
    pa_stream* open(const std::string& device, const pa_sample_spec& spec, const pa_channel_map* map, Input& input);
    void release() noexcept;
    void read(Input& input) noexcept;
    PlacedStream& placed(const Input& input);
    std::int64_t age(const Input& input) const;
    void send(DriftCombiner::Cycle cycle);
    static void onState(pa_stream* stream, void* self);

    const std::int64_t start_;  // host time of the timeline's first frame
    PulseClient client_;
    std::shared_ptr<StreamAlarm> alarm_;
    Input microphone_;
    Input sound_;
    int microphoneChannels_ = 0;
    std::optional<DriftCombiner> combiner_;
    std::vector<float> fragment_;
    bool running_ = false;   // from a successful start until stop(); under the loop's lock
    bool stopping_ = false;  // stop() waits for the last deliveries; under the loop's lock
    bool stopped_ = false;
};

}  // namespace ruvel
