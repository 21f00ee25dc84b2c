#pragma once
// Puts the microphone and the computer's sound on one timeline: frame k is
// the sound of host time start + k / rate, for both. Each stretch of either
// stream is placed at the time it was captured, as the sound server's timing
// tells it; the two devices' clocks drift apart from the host's by up to a
// few hundred parts per million, so each stream goes through libsoxr at a
// variable rate, steered (within maxCorrection) so that its frames land where
// they were captured. A stretch that lands more than `jump` from its time
// moves there at once: a stream that gave nothing for a while leaves silence
// of that length, one that comes back with frames from time already passed
// (older than the start, or than the silence it was given) loses them.
//
// The timeline goes out as far as both streams reached. A stream that gives
// nothing for longer than it was seen to hold its frames back over the last
// lagMemory (at least shortestWait, at most longestWait; before its first
// delivery, firstWait or the server's grant) is given silence up to that age, so the other goes on without it and memory stays
// bounded. finish() gives silence to the end and nothing past it: nothing is
// ever inserted or shifted. Times are nanoseconds on the host clock. Not
// thread-safe: both streams are read on one thread. Fails with CaptureError
// when libsoxr does.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct soxr;

namespace ruvel {

// One stream's frames placed on the timeline.
class PlacedStream {
public:
    PlacedStream(std::size_t channels, std::int64_t start);

    // Until its first delivery, the stream may hold its frames back for as
    // long as `frames` last (the server's grant).
    void allowDelivery(std::size_t frames);
    // Interleaved frames, the first captured at `capturedAt`, read at `readAt`.
    void add(std::span<const float> frames, std::int64_t capturedAt, std::int64_t readAt);
    // Silence up to where a delivery still to come could begin at `now`.
    void settle(std::int64_t now);
    // Silence up to frame `end`, after what the resampler still holds.
    void close(std::int64_t end);
    // Whether its frames reach frame `end`, or no delivery could bring them any more at `now`.
    bool reaches(std::int64_t end, std::int64_t now) const;
    // Frames placed since the start, the resampler's included once it gives them.
    std::int64_t placed() const { return placed_; }
    // Removes and returns the next `frames` placed frames.
    std::vector<float> take(std::int64_t frames);

    // The longest it holds its frames back, as the timeline waits for it.
    std::int64_t wait() const;
    // Input frames per output frame.
    double ratio() const { return 1 + correction_; }
    // Where its last stretch landed against its time, in frames (positive: early).
    double error() const { return error_; }

private:
    double landing() const;
    void steer(double error, std::size_t frames);
    void resample(std::span<const float> frames);
    void flush();
    void pad(std::int64_t frames);

    struct Deleter {
        void operator()(soxr* handle) const;
    };
    struct Lag {
        std::int64_t at;
        std::int64_t nanos;
    };
    std::size_t channels_;
    std::int64_t start_;
    std::unique_ptr<soxr, Deleter> resampler_;
    bool flowing_ = false;  // the resampler holds the stream's latest frames
    double flowedFrom_ = 0;  // where it started with them
    double fed_ = 0;         // the frames it was given since, at its ratios
    std::vector<float> out_;  // placed frames not yet taken; those before head_ are spent
    std::size_t head_ = 0;
    std::int64_t placed_ = 0;
    std::vector<float> converted_;
    std::deque<Lag> lags_;  // the longest lags of the last lagMemory, falling
    std::int64_t granted_ = 0;
    double error_ = 0;
    double smoothed_ = 0;
    double integral_ = 0;
    double correction_ = 0;
};

class DriftCombiner {
public:
    static constexpr double rate = 48000;
    static constexpr std::size_t soundChannels = 2;
    static constexpr double maxCorrection = 1e-3;
    static constexpr double jump = 0.03 * rate;  // frames
    static constexpr std::int64_t shortestWait = 1'000'000'000;
    static constexpr std::int64_t firstWait = 3'000'000'000;  // before a stream's first delivery
    static constexpr std::int64_t longestWait = 20'000'000'000;
    static constexpr std::int64_t lagMemory = 10'000'000'000;

    struct Cycle {
        std::int64_t at = 0;  // host time of its first frame
        std::vector<float> microphone;
        std::vector<float> sound;  // stereo
    };

    DriftCombiner(std::size_t microphoneChannels, std::int64_t start);

    PlacedStream& microphone() { return microphone_; }
    PlacedStream& sound() { return sound_; }
    const PlacedStream& microphone() const { return microphone_; }
    const PlacedStream& sound() const { return sound_; }

    // The timeline as far as both streams reached by `now`; none when neither went further.
    std::optional<Cycle> take(std::int64_t now);
    // Whether both streams reach host time `end`, or can no longer by `now`.
    bool reaches(std::int64_t end, std::int64_t now) const;
    // The rest of the timeline up to host time `end`, silence where a stream gave nothing.
    std::optional<Cycle> finish(std::int64_t end);

    // The first frame not yet taken.
    std::int64_t taken() const { return taken_; }

private:
    std::int64_t frameAt(std::int64_t at) const;
    std::optional<Cycle> cut(std::int64_t end);

    std::int64_t start_;
    PlacedStream microphone_;
    PlacedStream sound_;
    std::int64_t taken_ = 0;
};

}  // namespace ruvel
