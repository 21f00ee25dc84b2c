#include "capture/DriftCombiner.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Record/CaptureError.h"
#include "Record/HostTime.h"

namespace ruvel {

namespace {

constexpr double rate = DriftCombiner::rate;

// The controller: the measured error is smoothed over about a second, and a
// proportional-integral law on it settles a step in about ten seconds
// without overshoot (critically damped at 0.1 rad/s).
constexpr double smoothingSeconds = 1.0;
constexpr double proportional = 0.2;  // per second of error
constexpr double integralGain = 0.01;

// libsoxr designs its variable-rate filter for ratios up to this one.
constexpr double maxRatio = 1.01;
// Rounds of a flush of the resampler's filter; each gives a buffer's worth.
constexpr int flushRounds = 64;

// Beyond the longest lag seen, for a delivery that a busy machine holds back longer.
constexpr std::int64_t lagMargin = 1'000'000'000;

double framesOf(std::int64_t nanos) { return double(nanos) * rate / double(hostNanosPerSecond); }
std::int64_t nanosOf(std::int64_t frames) { return std::int64_t(double(frames) * double(hostNanosPerSecond) / rate); }

}  // namespace

void PlacedStream::Deleter::operator()(soxr* handle) const { soxr_delete(handle); }

PlacedStream::PlacedStream(std::size_t channels, std::int64_t start) : channels_(channels), start_(start) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_.reset(soxr_create(maxRatio, 1, unsigned(channels), &error, &io, &quality, &runtime));
    if (error || !resampler_ || soxr_set_io_ratio(resampler_.get(), 1, 0)) {
        throw CaptureError::status("soxr_create", -1);
    }
}

void PlacedStream::allowDelivery(std::size_t frames) {
    granted_ = std::max(granted_, nanosOf(std::int64_t(frames)));
}

std::int64_t PlacedStream::wait() const {
    const std::int64_t longest =
        lags_.empty() ? std::max(granted_, DriftCombiner::firstWait) : lags_.front().nanos + lagMargin;
    return std::clamp(longest, DriftCombiner::shortestWait, DriftCombiner::longestWait);
}

// Where the next frame added lands: where the resampler started, and the
// frames it was given since at the ratios it was given them.
double PlacedStream::landing() const { return flowing_ ? flowedFrom_ + fed_ : double(placed_); }

void PlacedStream::add(std::span<const float> frames, std::int64_t capturedAt, std::int64_t readAt) {
    const std::size_t count = frames.size() / channels_;
    if (count == 0) return;
    // The longest a delivery of the last lagMemory held its first frame back.
    const Lag lag{readAt, std::max<std::int64_t>(readAt - capturedAt, 0)};
    while (!lags_.empty() && lags_.front().at < readAt - DriftCombiner::lagMemory) lags_.pop_front();
    while (!lags_.empty() && lags_.back().nanos <= lag.nanos) lags_.pop_back();
    lags_.push_back(lag);

    const double belongs = framesOf(capturedAt - start_);
    error_ = belongs - landing();
    std::size_t skip = 0;
    if (!flowing_ || std::abs(error_) > DriftCombiner::jump) {
        flush();
        smoothed_ = 0;
        const double gap = belongs - double(placed_);
        if (gap > 0) {
            pad(std::llround(gap));
        } else {
            // Frames of time the timeline already holds: before the start,
            // or in the silence a stall was given.
            skip = std::min(count, std::size_t(std::llround(-gap)));
        }
    } else {
        steer(error_, count);
    }
    resample(frames.subspan(skip * channels_));
}

// A stream that lands early (its clock slower than the host's) is stretched.
void PlacedStream::steer(double error, std::size_t frames) {
    const double seconds = double(frames) / rate;
    smoothed_ += std::min(1.0, seconds / smoothingSeconds) * (error / rate - smoothed_);
    const double step = integralGain * smoothed_ * seconds;
    // The integral stops growing while the correction is at its limit.
    if (std::abs(proportional * smoothed_ + integral_ + step) < DriftCombiner::maxCorrection) integral_ += step;
    correction_ = std::clamp(-(proportional * smoothed_ + integral_), -DriftCombiner::maxCorrection,
                             DriftCombiner::maxCorrection);
    soxr_set_io_ratio(resampler_.get(), 1 + correction_, 0);
}

void PlacedStream::resample(std::span<const float> frames) {
    const std::size_t count = frames.size() / channels_;
    if (count == 0) return;
    // Room for the whole fragment at the largest ratio, so one round nearly always takes it.
    const std::size_t room = count + count / 64 + 64;
    converted_.resize(room * channels_);
    if (!flowing_) {
        flowedFrom_ = double(placed_);
        fed_ = 0;
    }
    fed_ += double(count) / (1 + correction_);
    std::size_t done = 0;
    while (done < count) {
        std::size_t taken = 0;
        std::size_t made = 0;
        if (soxr_process(resampler_.get(), frames.data() + done * channels_, count - done, &taken, converted_.data(),
                         room, &made)) {
            throw CaptureError::status("soxr_process", -1);
        }
        out_.insert(out_.end(), converted_.begin(), converted_.begin() + std::ptrdiff_t(made * channels_));
        placed_ += std::int64_t(made);
        done += taken;
        if (taken == 0 && made == 0) break;
    }
    flowing_ = true;
}

// The frames the resampler's filter still holds, placed; it starts afresh at the next frame.
void PlacedStream::flush() {
    if (!flowing_) return;
    constexpr std::size_t room = 4096;
    converted_.resize(room * channels_);
    for (int round = 0; round < flushRounds; ++round) {
        std::size_t made = 0;
        if (soxr_process(resampler_.get(), nullptr, 0, nullptr, converted_.data(), room, &made)) {
            throw CaptureError::status("soxr_process", -1);
        }
        if (made == 0) break;
        out_.insert(out_.end(), converted_.begin(), converted_.begin() + std::ptrdiff_t(made * channels_));
        placed_ += std::int64_t(made);
    }
    if (soxr_clear(resampler_.get()) || soxr_set_io_ratio(resampler_.get(), 1 + correction_, 0)) {
        throw CaptureError::status("soxr_clear", -1);
    }
    flowing_ = false;
}

void PlacedStream::pad(std::int64_t frames) {
    if (frames <= 0) return;
    out_.insert(out_.end(), std::size_t(frames) * channels_, 0.0f);
    placed_ += frames;
}

void PlacedStream::settle(std::int64_t now) {
    const double due = framesOf(now - wait() - start_);
    if (due <= landing()) return;
    flush();
    pad(std::llround(due) - placed_);
}

void PlacedStream::close(std::int64_t end) {
    flush();
    pad(end - placed_);
}

bool PlacedStream::reaches(std::int64_t end, std::int64_t now) const {
    return landing() >= double(end) || framesOf(now - wait() - start_) >= double(end);
}

std::vector<float> PlacedStream::take(std::int64_t frames) {
    const auto from = out_.begin() + std::ptrdiff_t(head_);
    std::vector<float> taken(from, from + std::ptrdiff_t(std::size_t(frames) * channels_));
    head_ += taken.size();
    // Spent frames go once they are half the buffer: each frame is moved at most once on average.
    if (head_ * 2 >= out_.size()) {
        out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    return taken;
}

DriftCombiner::DriftCombiner(std::size_t microphoneChannels, std::int64_t start)
    : start_(start), microphone_(microphoneChannels, start), sound_(soundChannels, start) {}

std::int64_t DriftCombiner::frameAt(std::int64_t at) const { return std::int64_t(std::floor(framesOf(at - start_))); }

std::optional<DriftCombiner::Cycle> DriftCombiner::take(std::int64_t now) {
    microphone_.settle(now);
    sound_.settle(now);
    return cut(std::min(microphone_.placed(), sound_.placed()));
}

bool DriftCombiner::reaches(std::int64_t end, std::int64_t now) const {
    return microphone_.reaches(frameAt(end), now) && sound_.reaches(frameAt(end), now);
}

std::optional<DriftCombiner::Cycle> DriftCombiner::finish(std::int64_t end) {
    const std::int64_t last = std::max(frameAt(end), taken_);
    microphone_.close(last);
    sound_.close(last);
    return cut(last);
}

std::optional<DriftCombiner::Cycle> DriftCombiner::cut(std::int64_t end) {
    if (end <= taken_) return std::nullopt;
    Cycle cycle;
    cycle.at = start_ + nanosOf(taken_);
    cycle.microphone = microphone_.take(end - taken_);
    cycle.sound = sound_.take(end - taken_);
    taken_ = end;
    return cycle;
}

}  // namespace ruvel
