#include "capture/DriftCombiner.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "Record/CaptureError.h"
#include "Record/HostTime.h"

namespace ruvel {

namespace {

// The controller: the measured wait is smoothed over about a second, and a
// proportional-integral law on it settles a step in about ten seconds
// without overshoot (critically damped at 0.1 rad/s).
constexpr double smoothingSeconds = 1.0;
constexpr double proportional = 0.2;  // per second of error
constexpr double integralGain = 0.01;

// libsoxr designs its variable-rate filter for ratios up to this one.
constexpr double maxRatio = 1.01;

}  // namespace

void DriftCombiner::Deleter::operator()(soxr* handle) const { soxr_delete(handle); }

DriftCombiner::DriftCombiner() {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_.reset(soxr_create(maxRatio, 1, channels, &error, &io, &quality, &runtime));
    if (error || !resampler_ || soxr_set_io_ratio(resampler_.get(), 1, 0)) {
        throw CaptureError::status("soxr_create", -1);
    }
}

// Room for the sound of two deliveries: one the microphone holds back while
// the one before it is taken late.
void DriftCombiner::allowDelivery(std::size_t frames) {
    ceiling_ = std::max(ceiling_, std::min(2 * frames, longestCeiling));
}

std::vector<float> DriftCombiner::addSound(std::span<const float> frames, std::int64_t at) {
    const std::size_t count = frames.size() / channels;
    // Room for the whole fragment at the largest ratio, so one round nearly always takes it.
    const std::size_t room = count + count / 64 + 64;
    converted_.resize(room * channels);
    std::size_t done = 0;
    while (done < count) {
        std::size_t taken = 0;
        std::size_t made = 0;
        if (soxr_process(resampler_.get(), frames.data() + done * channels, count - done, &taken, converted_.data(),
                         room, &made)) {
            throw CaptureError::status("soxr_process", -1);
        }
        fifo_.insert(fifo_.end(), converted_.begin(), converted_.begin() + std::ptrdiff_t(made * channels));
        done += taken;
        sinceTake_ += made;
        if (taken == 0 && made == 0) break;
    }
    soundAt_ = at;
    if (fill() <= ceiling_) return {};
    // The microphone stopped: no frames of its own will take this sound,
    // which goes on alone instead. One that comes back starts again, so its
    // frames meet the sound of their own time.
    const std::size_t alone = fill() - setPoint;
    const auto oldest = fifo_.begin() + std::ptrdiff_t(head_);
    std::vector<float> out(oldest, oldest + std::ptrdiff_t(alone * channels));
    dropOldest(alone);
    sinceTake_ = std::min(sinceTake_, fill());
    playing_ = false;
    return out;
}

std::vector<float> DriftCombiner::takeSound(std::size_t frames, std::int64_t at, std::size_t pending) {
    std::vector<float> out(frames * channels, 0.0f);
    allowDelivery(frames + pending);
    sinceTake_ = 0;
    const bool starts = !playing_;
    // Frames at the take's start that no sound reaches.
    std::size_t lead = 0;
    if (starts) {
        // The newest sound goes the set-point after the delivery's last
        // frame. Older sound belongs with microphone frames that already went
        // out with silence: played now, it would only put the two apart.
        const std::size_t wanted = setPoint + frames + pending;
        if (fill() > wanted) dropOldest(fill() - wanted);
        lead = wanted - fill();
        if (lead >= frames) return out;
        playing_ = true;
    }
    const std::size_t taken = std::min(frames - lead, fill());
    std::copy_n(fifo_.begin() + std::ptrdiff_t(head_), taken * channels, out.begin() + std::ptrdiff_t(lead * channels));
    dropOldest(taken);
    if (lead + taken < frames) {
        ++underruns_;
        playing_ = false;
        return out;
    }
    steer(frames, at, pending, starts);
    return out;
}

// The wait counts the time since the sound last arrived and the sound that
// the rest of the microphone's delivery takes, as if both flowed steadily:
// the FIFO alone would rise and fall with each delivery of either.
void DriftCombiner::steer(std::size_t frames, std::int64_t at, std::size_t pending, bool starts) {
    const double since = std::clamp(double(at - soundAt_) * rate / double(hostNanosPerSecond), 0.0, double(ceiling_));
    const double measured = double(fill()) + since - double(pending);
    const double weight = starts ? 1.0 : std::min(1.0, double(frames) / (smoothingSeconds * rate));
    offset_ += weight * (measured - offset_);

    const double error = (offset_ - double(setPoint)) / rate;
    const double step = integralGain * error * double(frames) / rate;
    // The integral stops growing while the correction is at its limit.
    if (std::abs(proportional * error + integral_ + step) < maxCorrection) integral_ += step;
    correction_ = std::clamp(proportional * error + integral_, -maxCorrection, maxCorrection);
    soxr_set_io_ratio(resampler_.get(), 1 + correction_, frames);
}

std::vector<float> DriftCombiner::drain() {
    const std::size_t frames = playing_ ? fill() : std::min(sinceTake_, fill());
    const auto from = fifo_.end() - std::ptrdiff_t(frames * channels);
    std::vector<float> out(from, fifo_.end());
    fifo_.clear();
    head_ = 0;
    sinceTake_ = 0;
    playing_ = false;
    return out;
}

void DriftCombiner::dropOldest(std::size_t frames) {
    head_ += frames * channels;
    // Spent frames go once they are half the buffer: each frame is moved at most once on average.
    if (head_ * 2 >= fifo_.size()) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

}  // namespace ruvel
