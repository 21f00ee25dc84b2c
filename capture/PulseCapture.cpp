#include "capture/PulseCapture.h"

#include <algorithm>
#include <cstring>

#include "Record/CaptureError.h"
#include "Record/HostTime.h"

namespace ruvel {

namespace {

constexpr pa_usec_t fragmentMicros = 10'000;
constexpr int soundChannels = int(DriftCombiner::channels);
// Fragments read in one callback at most; the rest waits for the next one.
constexpr int roundsPerCallback = 64;

std::int64_t nanosOf(std::size_t frames) { return std::int64_t(double(frames) * 1e9 / PulseCapture::rate); }

bool failed(pa_stream* stream) { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }

}  // namespace

PulseCapture::PulseCapture(const std::string& server, std::shared_ptr<StreamAlarm> alarm)
    : AudioCapture(rate, 1), client_(server), alarm_(std::move(alarm)) {
    try {
        start();
    } catch (...) {
        release();
        client_.close();
        throw;
    }
}

void PulseCapture::start() {
    const auto deadline = std::chrono::steady_clock::now() + PulseClient::startLimit;
    PulseClient::Lock lock(client_);
    client_.connected(deadline);
    const PulseClient::Defaults names = client_.defaults(deadline);
    const std::optional<PulseClient::Source> source =
        names.source.empty() ? std::nullopt : client_.source(names.source, deadline);
    if (!source || source->monitor || !pa_sample_spec_valid(&source->spec)) throw CaptureError::noMicrophone();
    const std::optional<std::string> monitor =
        names.sink.empty() ? std::nullopt : client_.monitorOf(names.sink, deadline);
    if (!monitor) throw CaptureError::noTap();

    microphoneChannels_ = source->spec.channels;
    const pa_sample_spec microphoneSpec{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), source->spec.channels};
    const pa_channel_map* map = pa_channel_map_compatible(&source->map, &microphoneSpec) ? &source->map : nullptr;
    microphone_ = open(names.source, microphoneSpec, map,
                       [](pa_stream*, std::size_t, void* self) { static_cast<PulseCapture*>(self)->readMicrophone(); });
    if (!microphone_) client_.fail("pa_stream_connect_record");
    const pa_sample_spec soundSpec{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), std::uint8_t(soundChannels)};
    sound_ = open(*monitor, soundSpec, nullptr,
                  [](pa_stream*, std::size_t, void* self) { static_cast<PulseCapture*>(self)->readSound(); });
    if (!sound_) throw CaptureError::noTap();

    const auto ready = [&] {
        return failed(microphone_) || failed(sound_) ||
               (pa_stream_get_state(microphone_) == PA_STREAM_READY && pa_stream_get_state(sound_) == PA_STREAM_READY);
    };
    if (!client_.waitUntil(deadline, ready)) throw CaptureError::noAggregateDevice();
    if (failed(microphone_)) client_.fail("pa_stream_connect_record");
    if (failed(sound_)) throw CaptureError::noTap();
    // A microphone may hand over as much as the server granted as its fragment (seconds, for some).
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(microphone_);
    if (granted) {
        largestDelivery_ =
            std::max(largestDelivery_, granted->fragsize / (sizeof(float) * std::size_t(microphoneChannels_)));
        combiner_.allowDelivery(largestDelivery_);
    }
    running_ = true;
}

// A stream named for the recording, connected to `device`; none when the
// server refused to connect it.
pa_stream* PulseCapture::open(const std::string& device, const pa_sample_spec& spec, const pa_channel_map* map,
                              pa_stream_request_cb_t read) {
    pa_stream* stream = pa_stream_new(client_.context(), std::string(CaptureDevice::name).c_str(), &spec, map);
    if (!stream) client_.fail("pa_stream_new");
    pa_stream_set_state_callback(stream, onState, this);
    pa_stream_set_read_callback(stream, read, this);
    pa_buffer_attr buffering{};
    buffering.maxlength = std::uint32_t(-1);
    buffering.tlength = std::uint32_t(-1);
    buffering.prebuf = std::uint32_t(-1);
    buffering.minreq = std::uint32_t(-1);
    buffering.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentMicros, &spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream, device.c_str(), &buffering, flags) < 0) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

void PulseCapture::onState(pa_stream* stream, void* self) {
    auto& capture = *static_cast<PulseCapture*>(self);
    if (capture.running_ && failed(stream)) capture.alarm_->ring();
    capture.client_.wake();
}

void PulseCapture::readMicrophone() noexcept {
    try {
        const std::size_t frameBytes = sizeof(float) * std::size_t(microphoneChannels_);
        // All it can read now came as one delivery at most.
        const std::size_t readable = pa_stream_readable_size(microphone_);
        if (readable != std::size_t(-1)) largestDelivery_ = std::max(largestDelivery_, readable / frameBytes);
        for (int round = 0; round < roundsPerCallback; ++round) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(microphone_, &data, &bytes) < 0 || bytes == 0) break;
            const std::int64_t readAt = hostNanos();
            const std::size_t frames = bytes / frameBytes;
            if (frames == 0) {
                pa_stream_drop(microphone_);
                continue;
            }
            // The frames of the delivery behind these are those the lag holds
            // besides them, within what a delivery holds: a steady
            // microphone's latency can read far longer at its start than any
            // delivery it makes.
            const std::int64_t lag = microphoneLag();
            const auto behind = std::min(std::size_t(double(lag) * rate / 1e9), largestDelivery_);
            CapturedAudio cycle;
            cycle.hostTime = stamp(readAt - lag);
            std::vector<float> samples(frames * std::size_t(microphoneChannels_), 0.0f);
            // A hole (no data) is silence of its length.
            if (data) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
            cycle.buffers.push_back({microphoneChannels_, std::move(samples)});
            cycle.buffers.push_back(
                {soundChannels, combiner_.takeSound(frames, readAt, behind > frames ? behind - frames : 0)});
            pa_stream_drop(microphone_);
            send(std::move(cycle));
        }
    } catch (...) {
        // A cycle that cannot be made is a capture that cannot go on.
        alarm_->ring();
    }
}

void PulseCapture::readSound() noexcept {
    try {
        for (int round = 0; round < roundsPerCallback; ++round) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(sound_, &data, &bytes) < 0 || bytes == 0) break;
            const std::size_t frames = bytes / (sizeof(float) * DriftCombiner::channels);
            soundFragment_.assign(frames * DriftCombiner::channels, 0.0f);
            if (data) std::memcpy(soundFragment_.data(), data, soundFragment_.size() * sizeof(float));
            pa_stream_drop(sound_);
            const std::int64_t readAt = hostNanos();
            std::vector<float> alone = combiner_.addSound(soundFragment_, readAt);
            // Its first frame waited in the combiner for as long as the sound it holds lasts, and the set-point besides.
            const std::size_t aloneFrames = alone.size() / DriftCombiner::channels;
            if (!alone.empty()) sendAlone(std::move(alone), readAt - nanosOf(aloneFrames + DriftCombiner::setPoint));
        }
    } catch (...) {
        alarm_->ring();
    }
}

// Sound without the microphone's frames, in a cycle of its own with silence
// for the microphone, its first frame at `firstAt`.
void PulseCapture::sendAlone(std::vector<float> sound, std::int64_t firstAt) {
    const std::size_t frames = sound.size() / DriftCombiner::channels;
    CapturedAudio cycle;
    cycle.hostTime = stamp(firstAt);
    cycle.buffers.push_back({microphoneChannels_, std::vector<float>(frames * std::size_t(microphoneChannels_), 0.0f)});
    cycle.buffers.push_back({soundChannels, std::move(sound)});
    send(std::move(cycle));
}

void PulseCapture::send(CapturedAudio cycle) {
    const std::size_t frames = cycle.buffers.front().samples.size() / std::size_t(microphoneChannels_);
    nextAt_ = std::int64_t(cycle.hostTime) + nanosOf(frames);
    chunks()->send(std::move(cycle));
}

// The age of the microphone's fragment not yet dropped, from the stream's
// latency; none beyond what the combiner holds is believed.
std::int64_t PulseCapture::microphoneLag() const {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(microphone_, &latency, &negative) != 0 || negative) return 0;
    return std::min(std::int64_t(latency) * 1000, nanosOf(combiner_.ceiling()));
}

// Host time `at` for a cycle's first sample, always later than the cycle
// before's, whatever the estimates' jitter.
std::uint64_t PulseCapture::stamp(std::int64_t at) {
    lastHostTime_ = std::max(std::uint64_t(std::max<std::int64_t>(at, 0)), lastHostTime_ + 1);
    return lastHostTime_;
}

void PulseCapture::release() noexcept {
    PulseClient::Lock lock(client_);
    running_ = false;
    for (pa_stream** stream : {&microphone_, &sound_}) {
        if (!*stream) continue;
        pa_stream_set_state_callback(*stream, nullptr, nullptr);
        pa_stream_set_read_callback(*stream, nullptr, nullptr);
        pa_stream_disconnect(*stream);
        pa_stream_unref(*stream);
        *stream = nullptr;
    }
}

void PulseCapture::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    release();
    client_.close();
    // A microphone that hands over seconds at once has not yet taken the
    // sound since its last delivery: it goes on after the last cycle.
    try {
        std::vector<float> rest = combiner_.drain();
        const std::int64_t firstAt = nextAt_ >= 0 ? nextAt_ : hostNanos() - nanosOf(rest.size() / DriftCombiner::channels);
        if (!rest.empty()) sendAlone(std::move(rest), firstAt);
    } catch (...) {
        // Only memory can fail here; the stretch ends with what it has.
    }
    chunks()->finish();
}

}  // namespace ruvel
