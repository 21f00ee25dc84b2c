#pragma once
// The capture of one stretch on the sound server: one client with two
// record streams, the default source (the microphone, at its own channel
// count) and the default sink's monitor (the computer's sound, in stereo),
// both float at 48,000 Hz in fragments of about 10 ms, or as large as the
// server grants the microphone. Neither follows a new default device: the
// recorder remakes the capture for that. Each microphone fragment becomes
// one cycle of two buffers, the microphone's and as many frames of sound from
// the DriftCombiner, stamped with the CLOCK_MONOTONIC time of its first
// sample; sound that a stopped microphone leaves past the combiner's ceiling,
// and the sound the microphone has not taken when the capture stops, become
// cycles of their own with silence for the microphone. Making it fails with CaptureError: no default
// source or a monitor as the default source is noMicrophone; no default sink
// or monitor, or a sound stream the server refuses, is noTap; streams not
// both ready within 2 s is noAggregateDevice; a failed libpulse call is
// status. A failed start removes its streams, then the connection, then the
// loop: nothing stays on the server. A stream that fails while the capture
// runs rings the alarm.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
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

    PulseCapture(const std::string& server, std::shared_ptr<StreamAlarm> alarm);
    ~PulseCapture() override { stop(); }

    void stop() noexcept override;

private:
    void start();
    pa_stream* open(const std::string& device, const pa_sample_spec& spec, const pa_channel_map* map,
                    pa_stream_request_cb_t read);
    void release() noexcept;
    void readMicrophone() noexcept;
    void readSound() noexcept;
    void sendAlone(std::vector<float> sound, std::int64_t firstAt);
    void send(CapturedAudio cycle);
    std::int64_t microphoneLag() const;
    std::uint64_t stamp(std::int64_t at);
    static void onState(pa_stream* stream, void* self);

    PulseClient client_;
    std::shared_ptr<StreamAlarm> alarm_;
    pa_stream* microphone_ = nullptr;
    pa_stream* sound_ = nullptr;
    int microphoneChannels_ = 0;
    DriftCombiner combiner_;
    std::vector<float> soundFragment_;
    std::size_t largestDelivery_ = 0;  // frames: the fragment granted or the most seen readable at once
    std::uint64_t lastHostTime_ = 0;
    std::int64_t nextAt_ = -1;  // host time just after the last cycle; -1 before the first
    bool running_ = false;  // from a successful start until stop(); under the loop's lock
    bool stopped_ = false;
};

}  // namespace ruvel
