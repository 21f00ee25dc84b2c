#pragma once
// The microphone and the computer's sound as two simulated streams into a
// DriftCombiner: each runs on a clock of its own (an error in parts per
// million against true time) and is delivered in fragments, which may come in
// bursts, stall or be read late. Every frame carries its time code on each
// of its channels: 1 and the fraction of a second of the true time it was
// captured (a ramp with the resampler's own gain left out of the measure), so
// the timeline the combiner gives tells at each frame where the frame placed
// there came from; silence is below 1. Everything the combiner gives is kept, whichever stream made it go
// out. Time is simulated, so an hour runs as fast as the combiner does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "capture/DriftCombiner.h"

namespace ruvel::test {

struct SimulatedStream {
    double ppm = 0;
    std::size_t fragment = 480;  // frames a delivery carries
    int burst = 1;               // fragments delivered at once
    // Nothing is delivered from stallFrom to stallUntil (seconds); with
    // `backlog` the frames of the stall all arrive at its end, without it
    // they are lost.
    double stallFrom = -1;
    double stallUntil = -1;
    bool backlog = true;
    // The first delivery is told as captured this much earlier than it was (seconds).
    double misdated = 0;
    // Each delivery reaches the reader up to this much after it was due
    // (seconds), by an amount that differs from one to the next, as the
    // server of a loaded machine hands it over; never before the one before it.
    double lateBy = 0;
};

// Reads due from busyEvery * n to busyEvery * n + busyFor (seconds) wait
// until its end, as on a machine whose reading thread is kept from running.
struct SimulatedReading {
    double busyEvery = 0;
    double busyFor = 0;
};

inline float timeCode(double seconds) { return float(1 + (seconds - std::floor(seconds))); }

// How far the time code `code` stands from `seconds`, in seconds, within half a second either way.
inline double timeCodeOffset(float code, double seconds) {
    const double off = double(code) - double(timeCode(seconds));
    return off - std::round(off);
}

// Where the timeline puts frame k.
inline double timeOfFrame(double start, std::size_t frame) { return start + double(frame) / DriftCombiner::rate; }

class SimulatedStreams {
public:
    static constexpr std::size_t microphoneChannels = 1;
    // The combiner's start, in seconds; the streams begin capturing at it.
    static constexpr double start = 1;

    // Each cycle the combiner gives goes to `onCycle` when there is one, in place of being kept.
    using OnCycle = std::function<void(const DriftCombiner::Cycle&)>;

    SimulatedStreams(SimulatedStream microphone, SimulatedStream sound, SimulatedReading reading = {},
                     OnCycle onCycle = {})
        : combiner_(microphoneChannels, nanos(start)),
          microphone_{microphone, microphoneChannels},
          sound_{sound, DriftCombiner::soundChannels},
          reading_(reading),
          onCycle_(std::move(onCycle)) {}

    DriftCombiner& combiner() { return combiner_; }

    // Delivers and reads everything due before `seconds`, in time order
    // (sound first at equal times), keeping what the combiner gives after each.
    void runUntil(double seconds) { run(seconds, false); }
    // The capture stops at `seconds`: the deliveries due then come, then, as
    // the capture waits for them, those that bring the streams to the stop,
    // and the rest of the timeline up to it.
    void finish(double seconds) {
        run(seconds, true);
        for (double now = seconds; !combiner_.reaches(nanos(seconds), nanos(now));) {
            now = nextDue();
            deliverNext(now);
        }
        keep(combiner_.finish(nanos(seconds)));
    }

    // The microphone's frames, mono, and the computer's sound, stereo.
    const std::vector<float>& microphone() const { return microphoneOut_; }
    const std::vector<float>& sound() const { return soundOut_; }
    // Whether each cycle began where the one before ended, the first at the start.
    bool contiguous() const { return contiguous_; }

    static std::int64_t nanos(double seconds) { return std::int64_t(std::llround(seconds * 1e9)); }

private:
    struct Stream {
        SimulatedStream shape;
        std::size_t channels;
        std::uint64_t next = 0;  // the next fragment
        bool delivered = false;
        double arrived = 0;  // when the last delivery reached the reader
    };

    void run(double seconds, bool stopping) {
        while (true) {
            const double next = nextDue();
            if (stopping ? next > seconds : next >= seconds) break;
            const double readAt = deliverNext(next);
            if (!stopping) keep(combiner_.take(nanos(readAt)));
        }
    }
    // When the delivery that comes first reaches the reader.
    double nextDue() const { return std::min(due(microphone_), due(sound_)); }
    // Reads the delivery that comes first, at `at`; when it was read.
    double deliverNext(double at) {
        Stream& stream = due(sound_) <= due(microphone_) ? sound_ : microphone_;
        const double readAt = read(at);
        deliver(stream, stream.channels == microphoneChannels ? combiner_.microphone() : combiner_.sound(), at, readAt);
        return readAt;
    }

    // When fragment `index` is complete on the stream's clock.
    static double completes(const SimulatedStream& stream, std::uint64_t index) {
        return start + double((index + 1) * stream.fragment) / (DriftCombiner::rate * (1 + stream.ppm * 1e-6));
    }
    // When the frame `index` was captured.
    static double capturedAt(const SimulatedStream& stream, std::uint64_t frame) {
        return start + double(frame) / (DriftCombiner::rate * (1 + stream.ppm * 1e-6));
    }
    static bool stalled(const SimulatedStream& stream, double at) {
        return at >= stream.stallFrom && at < stream.stallUntil;
    }
    // The true time the delivery that holds the stream's next fragment reaches the reader.
    static double due(const Stream& stream) {
        const auto burst = std::uint64_t(stream.shape.burst);
        const std::uint64_t delivery = stream.next / burst;
        const double at = completes(stream.shape, (delivery + 1) * burst - 1);
        const double handed = stalled(stream.shape, at) ? stream.shape.stallUntil : at;
        return std::max(stream.arrived, handed + stream.shape.lateBy * scatter(delivery));
    }
    // A fraction in [0, 1) that looks random from one delivery to the next, the same in every run.
    static double scatter(std::uint64_t delivery) {
        std::uint64_t mixed = (delivery + 1) * 0x9E3779B97F4A7C15ULL;
        mixed = (mixed ^ (mixed >> 31)) * 0xBF58476D1CE4E5B9ULL;
        return double((mixed ^ (mixed >> 29)) >> 11) / double(1ULL << 53);
    }
    double read(double at) const {
        if (reading_.busyEvery <= 0) return at;
        const double busyFrom = std::floor(at / reading_.busyEvery) * reading_.busyEvery;
        return at < busyFrom + reading_.busyFor ? busyFrom + reading_.busyFor : at;
    }
    // Adds every fragment due at `at` to `placed`, one fragment at a time as the server hands them over.
    void deliver(Stream& stream, PlacedStream& placed, double at, double readAt) {
        while (due(stream) <= at) {
            stream.arrived = due(stream);
            const SimulatedStream& shape = stream.shape;
            const std::uint64_t first = stream.next * shape.fragment;
            const bool lost = !shape.backlog && stalled(shape, completes(shape, stream.next));
            ++stream.next;
            if (lost) continue;
            std::vector<float> frames(shape.fragment * stream.channels);
            for (std::size_t i = 0; i < shape.fragment; ++i) {
                const float code = timeCode(capturedAt(shape, first + i));
                for (std::size_t c = 0; c < stream.channels; ++c) frames[i * stream.channels + c] = code;
            }
            const double told = capturedAt(shape, first) - (stream.delivered ? 0 : shape.misdated);
            stream.delivered = true;
            placed.add(frames, nanos(told), nanos(readAt));
        }
    }
    void keep(std::optional<DriftCombiner::Cycle> cycle) {
        if (!cycle) return;
        if (onCycle_) {
            onCycle_(*cycle);
            return;
        }
        const auto expected = std::int64_t(std::llround(timeOfFrame(start, microphoneOut_.size()) * 1e9));
        if (std::llabs(cycle->at - expected) > 1000) contiguous_ = false;
        microphoneOut_.insert(microphoneOut_.end(), cycle->microphone.begin(), cycle->microphone.end());
        soundOut_.insert(soundOut_.end(), cycle->sound.begin(), cycle->sound.end());
        if (soundOut_.size() != 2 * microphoneOut_.size()) contiguous_ = false;
    }

    DriftCombiner combiner_;
    Stream microphone_;
    Stream sound_;
    SimulatedReading reading_;
    OnCycle onCycle_;
    std::vector<float> microphoneOut_;
    std::vector<float> soundOut_;
    bool contiguous_ = true;
};

}  // namespace ruvel::test
