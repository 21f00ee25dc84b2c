#pragma once
// The microphone and the computer's sound as two simulated streams into a
// DriftCombiner: each runs on a clock of its own (an error in parts per
// million against true time) and is delivered in fragments, which may come in
// bursts or stall. Time is simulated, so an hour runs as fast as the
// combiner does.

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "capture/DriftCombiner.h"

namespace ruvel::test {

// The computer's sound of the simulation: 1 kHz at half scale on both
// channels, continuous across deliveries (one period is 48 frames).
class SimulatedTone {
public:
    std::vector<float> next(std::size_t frames) {
        static const std::vector<float> period = [] {
            std::vector<float> out(2 * 48);
            for (std::size_t i = 0; i < 48; ++i) {
                out[2 * i] = out[2 * i + 1] = float(0.5 * std::sin(2 * std::numbers::pi * double(i) / 48));
            }
            return out;
        }();
        std::vector<float> out(frames * DriftCombiner::channels);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = period[(index_ * 2 + i) % period.size()];
        index_ += frames;
        return out;
    }

private:
    std::uint64_t index_ = 0;
};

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
};

class SimulatedStreams {
public:
    struct Take {
        double seconds;            // true time of the delivery
        std::vector<float> sound;  // what the combiner gave
    };

    SimulatedStreams(DriftCombiner& combiner, SimulatedStream microphone, SimulatedStream sound)
        : combiner_(combiner), microphone_(microphone), sound_(sound) {}

    // Delivers everything due before `seconds`, in time order (sound first
    // at equal times), calling `onTake` after each microphone delivery.
    void runUntil(double seconds, const std::function<void(const Take&)>& onTake = {}) {
        while (true) {
            const double microphoneAt = due(microphone_, microphoneNext_);
            const double soundAt = due(sound_, soundNext_);
            const double next = std::min(microphoneAt, soundAt);
            if (next >= seconds) break;
            if (soundAt <= microphoneAt) {
                const std::size_t frames = deliver(sound_, soundNext_, soundAt);
                if (frames > 0) combiner_.addSound(tone_.next(frames), nanos(soundAt));
            } else {
                const std::size_t frames = deliver(microphone_, microphoneNext_, microphoneAt);
                if (frames > 0) {
                    Take take{microphoneAt, combiner_.takeSound(frames, nanos(microphoneAt))};
                    if (onTake) onTake(take);
                }
            }
        }
    }

private:
    static std::int64_t nanos(double seconds) { return std::int64_t(std::llround(seconds * 1e9)); }

    // When the fragment `index` is complete on the stream's clock.
    static double completes(const SimulatedStream& stream, std::uint64_t index) {
        return double((index + 1) * stream.fragment) / (DriftCombiner::rate * (1 + stream.ppm * 1e-6));
    }
    // The true time of the delivery that holds fragment `index`.
    static double due(const SimulatedStream& stream, std::uint64_t index) {
        const std::uint64_t last = (index / std::uint64_t(stream.burst) + 1) * std::uint64_t(stream.burst) - 1;
        const double at = completes(stream, last);
        if (at >= stream.stallFrom && at < stream.stallUntil) return stream.stallUntil;
        return at;
    }
    // Takes every fragment due at `at`; the frames delivered.
    static std::size_t deliver(const SimulatedStream& stream, std::uint64_t& next, double at) {
        std::size_t frames = 0;
        while (due(stream, next) <= at) {
            const bool lost = !stream.backlog && completes(stream, next) >= stream.stallFrom &&
                              completes(stream, next) < stream.stallUntil;
            if (!lost) frames += stream.fragment;
            ++next;
        }
        return frames;
    }

    DriftCombiner& combiner_;
    SimulatedStream microphone_;
    SimulatedStream sound_;
    std::uint64_t microphoneNext_ = 0;
    std::uint64_t soundNext_ = 0;
    SimulatedTone tone_;
};

}  // namespace ruvel::test
