#pragma once
// Puts the computer's sound on the microphone's clock. The two streams come
// from devices with clocks of their own, which drift apart by up to a few
// hundred parts per million. The microphone is the master: each microphone
// fragment of n frames takes n frames of sound from a FIFO that libsoxr
// fills at a variable rate. A controller steers the rate (within
// maxCorrection) so that the sound waits about `setPoint` in the FIFO,
// counting from the time of its arrival, which keeps the delivery's own
// rhythm out of the measure; on the microphone's side the frames of its
// delivery still to be taken (`pending`) count as taken, so a microphone
// that hands over seconds at once is measured as if it flowed too. A FIFO
// short of n frames gives silence for the rest and fills again before it
// plays, from the set-point.
//
// The FIFO holds the sound for as long as the microphone may keep its frames
// back: up to the ceiling, twice the largest delivery the server granted or
// the microphone made (allowDelivery), at least a second and at most 20 s.
// Sound past the ceiling is left by a microphone that stopped delivering: it
// goes on alone, down to the set-point, returned by addSound for the caller
// to pass on with silence for the microphone, and memory stays bounded. A
// microphone that comes back starts again, as at the beginning. Times are
// nanoseconds on one clock shared by both streams. Not thread-safe: both
// streams are read on one thread. Fails with CaptureError when libsoxr does.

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
    static constexpr std::size_t setPoint = 960;             // 20 ms
    static constexpr std::size_t shortestCeiling = 48000;    // 1 s
    static constexpr std::size_t longestCeiling = 20 * 48000;  // 20 s
    static constexpr double maxCorrection = 1e-3;

    DriftCombiner();

    // The microphone may hand over `frames` at once (the server's grant, or
    // a delivery seen): the FIFO holds the sound of two such, within the
    // bounds. Takes call it with their whole delivery.
    void allowDelivery(std::size_t frames);

    // Sound as it arrived at `at`: interleaved stereo frames. Returns the
    // sound that goes on alone, past the ceiling; usually none.
    std::vector<float> addSound(std::span<const float> frames, std::int64_t at);
    // The interleaved stereo sound that goes with the `frames` microphone
    // frames that arrived at `at`, followed by `pending` more of the same
    // delivery that wait to be taken.
    std::vector<float> takeSound(std::size_t frames, std::int64_t at, std::size_t pending = 0);

    // The sound that goes on after the microphone's last frame, once it
    // delivers no more: all the FIFO holds while it plays, otherwise only
    // what came since its last take (older sound belongs with frames that
    // went out with silence). Empties the FIFO.
    std::vector<float> drain();

    // Frames waiting in the FIFO.
    std::size_t fill() const { return (fifo_.size() - head_) / channels; }
    // The most frames the FIFO holds before the sound goes on alone.
    std::size_t ceiling() const { return ceiling_; }
    // How long the sound waits, in frames, as the controller sees it.
    double offset() const { return offset_; }
    // Input frames per output frame.
    double ratio() const { return 1 + correction_; }
    // Takes that found the FIFO short after it had filled.
    std::uint64_t underruns() const { return underruns_; }

private:
    void steer(std::size_t frames, std::int64_t at, std::size_t pending, bool starts);
    void dropOldest(std::size_t frames);

    struct Deleter {
        void operator()(soxr* handle) const;
    };
    std::unique_ptr<soxr, Deleter> resampler_;
    std::vector<float> fifo_;  // interleaved; frames before head_ are spent
    std::size_t head_ = 0;
    std::vector<float> converted_;
    std::size_t ceiling_ = shortestCeiling;
    bool playing_ = false;  // the FIFO filled since it last ran short
    std::int64_t soundAt_ = 0;
    std::size_t sinceTake_ = 0;  // frames added since the microphone's last take
    double offset_ = 0;
    double integral_ = 0;
    double correction_ = 0;
    std::uint64_t underruns_ = 0;
};

}  // namespace ruvel
