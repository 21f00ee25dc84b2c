#include "capture/PulseCapture.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Record/CaptureError.h"
#include "Record/HostTime.h"

namespace ruvel {

namespace {

constexpr pa_usec_t fragmentMicros = 10'000;
constexpr int soundChannels = int(DriftCombiner::soundChannels);
// Fragments read in one callback at most; the rest waits for the next one.
constexpr int roundsPerCallback = 64;
// A stream that gave nothing for longer has its timing asked afresh before
// its next delivery is read.
constexpr std::int64_t quietSpell = 100'000'000;

std::int64_t nanosOf(std::int64_t bytes, std::size_t frameBytes) {
    return std::int64_t(double(bytes / std::int64_t(frameBytes)) * double(hostNanosPerSecond) / PulseCapture::rate);
}

bool failed(pa_stream* stream) { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }

}  // namespace

PulseCapture::PulseCapture(const std::string& server, std::shared_ptr<StreamAlarm> alarm)
    : AudioCapture(rate, 1, std::uint64_t(hostNanos())),
      start_(std::int64_t(startedAt())),
      client_(server),
      alarm_(std::move(alarm)) {
    microphone_.capture = this;
    sound_.capture = this;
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
    combiner_.emplace(std::size_t(microphoneChannels_), start_);
    microphone_.frameBytes = sizeof(float) * std::size_t(microphoneChannels_);
    sound_.frameBytes = sizeof(float) * std::size_t(soundChannels);
    const pa_sample_spec microphoneSpec{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), source->spec.channels};
    const pa_channel_map* map = pa_channel_map_compatible(&source->map, &microphoneSpec) ? &source->map : nullptr;
    microphone_.stream = open(names.source, microphoneSpec, map, microphone_);
    if (!microphone_.stream) client_.fail("pa_stream_connect_record");
    const pa_sample_spec soundSpec{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), std::uint8_t(soundChannels)};
    sound_.stream = open(*monitor, soundSpec, nullptr, sound_);
    if (!sound_.stream) throw CaptureError::noTap();

    pa_stream* microphone = microphone_.stream;
    pa_stream* sound = sound_.stream;
    const auto ready = [&] {
        return failed(microphone) || failed(sound) ||
               (pa_stream_get_state(microphone) == PA_STREAM_READY && pa_stream_get_state(sound) == PA_STREAM_READY);
    };
    if (!client_.waitUntil(deadline, ready)) throw CaptureError::noAggregateDevice();
    if (failed(microphone)) client_.fail("pa_stream_connect_record");
    if (failed(sound)) throw CaptureError::noTap();
    // A microphone may hand over as much as the server granted as its fragment (seconds, for some).
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(microphone)) {
        combiner_->microphone().allowDelivery(granted->fragsize / microphone_.frameBytes);
    }
    running_ = true;
    // The recording begins now, though its first sound may take a while: the
    // movie takes the pictures from now on.
    send(DriftCombiner::Cycle{.at = start_});
}

// A stream named for the recording, connected to `device`; none when the
// server refused to connect it.
pa_stream* PulseCapture::open(const std::string& device, const pa_sample_spec& spec, const pa_channel_map* map,
                              Input& input) {
    pa_stream* stream = pa_stream_new(client_.context(), std::string(CaptureDevice::name).c_str(), &spec, map);
    if (!stream) client_.fail("pa_stream_new");
    pa_stream_set_state_callback(stream, onState, this);
    pa_stream_set_read_callback(
        stream, [](pa_stream*, std::size_t, void* data) { static_cast<Input*>(data)->capture->read(*static_cast<Input*>(data)); },
        &input);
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

PlacedStream& PulseCapture::placed(const Input& input) {
    return &input == &microphone_ ? combiner_->microphone() : combiner_->sound();
}

void PulseCapture::read(Input& input) noexcept {
    try {
        if (input.refreshing) return;
        // The timing the server last told may be older than a spell in which
        // the source gave nothing, and would date its frames back into it:
        // the server tells it afresh first.
        const std::int64_t now = hostNanos();
        if (input.readAt < 0 || now - input.readAt > quietSpell) {
            const auto told = [](pa_stream*, int, void* data) {
                auto& answered = *static_cast<Input*>(data);
                pa_operation_unref(std::exchange(answered.refreshing, nullptr));
                answered.readAt = hostNanos();
                answered.capture->read(answered);
            };
            input.refreshing = pa_stream_update_timing_info(input.stream, told, &input);
            if (input.refreshing) return;
        }
        PlacedStream& stream = placed(input);
        for (int round = 0; round < roundsPerCallback; ++round) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(input.stream, &data, &bytes) < 0 || bytes == 0) break;
            const std::size_t frames = bytes / input.frameBytes;
            if (frames == 0) {
                pa_stream_drop(input.stream);
                continue;
            }
            const std::int64_t readAt = hostNanos();
            const std::int64_t capturedAt = readAt - age(input);
            // A hole (no data) is silence of its length.
            fragment_.assign(frames * input.frameBytes / sizeof(float), 0.0f);
            if (data) std::memcpy(fragment_.data(), data, fragment_.size() * sizeof(float));
            pa_stream_drop(input.stream);
            stream.add(fragment_, capturedAt, readAt);
            input.readAt = readAt;
        }
        if (stopping_) {
            client_.wake();
        } else if (std::optional<DriftCombiner::Cycle> cycle = combiner_->take(hostNanos())) {
            send(std::move(*cycle));
        }
    } catch (...) {
        // A cycle that cannot be made is a capture that cannot go on.
        alarm_->ring();
    }
}

// How long ago the frame at the stream's read index was captured: the
// source's own delay, what the server and this client hold from it on, and
// the time since the server told these, which a running source spent
// capturing more; never less than what this client holds. A sink's monitor
// hands over what the sink rendered, which it plays its latency later (a
// Bluetooth headset's, a few hundred milliseconds): its frames are dated
// when they are heard, where the pictures that go with them are shown, and
// may lie ahead of the reading.
std::int64_t PulseCapture::age(const Input& input) const {
    const std::size_t readable = pa_stream_readable_size(input.stream);
    const std::int64_t held = readable == std::size_t(-1) ? 0 : nanosOf(std::int64_t(readable), input.frameBytes);
    const pa_timing_info* timing = pa_stream_get_timing_info(input.stream);
    if (!timing) return held;
    std::int64_t captured = held;
    if (!timing->read_index_corrupt && !timing->write_index_corrupt) {
        captured = std::max(captured, std::int64_t(timing->source_usec) * 1000 +
                                          nanosOf(timing->write_index - timing->read_index, input.frameBytes) +
                                          std::int64_t(pa_timeval_age(&timing->timestamp)) * 1000);
    }
    return captured - std::int64_t(timing->sink_usec) * 1000;
}

void PulseCapture::send(DriftCombiner::Cycle cycle) {
    CapturedAudio captured;
    captured.hostTime = std::uint64_t(std::max<std::int64_t>(cycle.at, 0));
    captured.buffers.push_back({microphoneChannels_, std::move(cycle.microphone)});
    captured.buffers.push_back({soundChannels, std::move(cycle.sound)});
    chunks()->send(std::move(captured));
}

void PulseCapture::release() noexcept {
    PulseClient::Lock lock(client_);
    running_ = false;
    for (Input* input : {&microphone_, &sound_}) {
        // An answer already on its way would otherwise still come, until the
        // server confirms the disconnection or the connection ends.
        if (input->refreshing) {
            pa_operation_cancel(input->refreshing);
            pa_operation_unref(std::exchange(input->refreshing, nullptr));
        }
        if (!input->stream) continue;
        pa_stream_set_state_callback(input->stream, nullptr, nullptr);
        pa_stream_set_read_callback(input->stream, nullptr, nullptr);
        pa_stream_disconnect(input->stream);
        pa_stream_unref(std::exchange(input->stream, nullptr));
    }
}

void PulseCapture::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    const std::int64_t end = hostNanos();
    {
        PulseClient::Lock lock(client_);
        if (running_) {
            running_ = false;
            stopping_ = true;
            // A microphone that hands over seconds at once still holds the
            // last of them: the delivery due comes first, within what each
            // stream was seen to hold back.
            const auto longest = std::chrono::nanoseconds(
                std::max(combiner_->microphone().wait(), combiner_->sound().wait()));
            const auto deadline =
                std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(longest, stopLimit);
            client_.waitUntil(deadline, [&] {
                return failed(microphone_.stream) || failed(sound_.stream) || combiner_->reaches(end, hostNanos());
            });
        }
    }
    release();
    client_.close();
    try {
        if (combiner_) {
            if (std::optional<DriftCombiner::Cycle> cycle = combiner_->finish(end)) send(std::move(*cycle));
        }
    } catch (...) {
        // Only memory can fail here; the stretch ends with what it has.
    }
    chunks()->finish();
}

}  // namespace ruvel
