#pragma once
// Puts the computer's sound on the microphone's clock. The two streams come
// from devices with clocks of their own, which drift apart by up to a few
// hundred parts per million. The microphone is the master: each microphone
// fragment of n frames takes n frames of sound from a FIFO that libsoxr
// fills at a variable rate. A controller steers the rate (within
// maxCorrection) so that the sound waits about `setPoint` in the FIFO,
// counting from the time of its arrival, which keeps the delivery's own
// rhythm out of the measure. A FIFO short of n frames gives silence for the
// rest and fills again before it plays, from the set-point; a FIFO that holds
// more than the ceiling beyond the last take, left by a stalled microphone,
// is cut back to the set-point from its oldest end. So the two sources stay
// less than the ceiling apart and the combiner never holds more than the
// ceiling and one microphone fragment. Times are nanoseconds on one
// clock shared by both streams. Not thread-safe: both streams are read on
// one thread. Fails with CaptureError when libsoxr does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct soxr;

namespace ruvel {

class DriftCombiner {
public:
    static constexpr std::size_t channels = 2;
    static constexpr double rate = 48000;
    static constexpr std::size_t setPoint = 960;  // 20 ms
    static constexpr std::size_t ceiling = 9600;  // 200 ms
    static constexpr double maxCorrection = 1e-3;

    DriftCombiner();

    // Sound as it arrived at `at`: interleaved stereo frames.
    void addSound(std::span<const float> frames, std::int64_t at);
    // The interleaved stereo sound that goes with the `frames` microphone
    // frames that arrived at `at`.
    std::vector<float> takeSound(std::size_t frames, std::int64_t at);

    // Frames waiting in the FIFO.
    std::size_t fill() const { return (fifo_.size() - head_) / channels; }
    // How long the sound waits, in frames, as the controller sees it.
    double offset() const { return offset_; }
    // Input frames per output frame.
    double ratio() const { return 1 + correction_; }
    // Takes that found the FIFO short after it had filled.
    std::uint64_t underruns() const { return underruns_; }

private:
    void steer(std::size_t frames, std::int64_t at, bool starts);
    void dropOldest(std::size_t frames);

    struct Deleter {
        void operator()(soxr* handle) const;
    };
    std::unique_ptr<soxr, Deleter> resampler_;
    std::vector<float> fifo_;  // interleaved; frames before head_ are spent
    std::size_t head_ = 0;
    std::vector<float> converted_;
    bool playing_ = false;  // the FIFO filled since it last ran short
    std::size_t lastTake_ = 0;
    std::int64_t soundAt_ = 0;
    double offset_ = 0;
    double integral_ = 0;
    double correction_ = 0;
    std::uint64_t underruns_ = 0;
};

}  // namespace ruvel
