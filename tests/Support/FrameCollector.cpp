/*
 * Records what a screen stream delivers, under one mutex, and lets a test wait on it. Both
 * sample() and stopped() raise the delivery count and then notify, which is what wakes waitFor()
 * to ask its condition again; the accessors return copies taken under the same lock.
 */
#include "Support/FrameCollector.h"

#include <cmath>

namespace ruvel::test {

// Luma spans 16 to 235 and chroma is centred on 128; the divisors, 2 * (1 - 0.0722) and 2 * (1 -
// 0.2126), bring the colour differences to -0.5 to 0.5. White gives 235, 128, 128 and pure red
// (0xFF0000) gives 63, 102, 240.
YUV videoRangeBT709(std::uint32_t rgb) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0;
    const double g = ((rgb >> 8) & 0xFF) / 255.0;
    const double b = (rgb & 0xFF) / 255.0;
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {static_cast<int>(std::lround(16 + 219 * luma)),
            static_cast<int>(std::lround(128 + 224 * (b - luma) / 1.8556)),
            static_cast<int>(std::lround(128 + 224 * (r - luma) / 1.5748))};
}

void FrameCollector::sample(FrameStatus status, std::optional<Frame> frame) {
    {
        std::lock_guard lock(mutex_);
        ++deliveries_;
        statuses_.push_back(status);
        if (frame) {
            ++frames_;
            const VideoFrameSize size = frame->size();
            sizes_.insert({size.width, size.height});
            times_.push_back(frame->timeNanos());
            const auto at = [&](Frame::Plane plane, int x, int y) {
                // Rows are stride bytes apart, which may be more than the picture's width.
                return int(frame->plane(plane)[std::size_t(y) * std::size_t(frame->stride(plane)) + std::size_t(x)]);
            };
            const int x = size.width / 2;
            const int y = size.height / 2;
            // The chroma planes are read at half the luma coordinates, as they have half the width
            // and height.
            middle_ =
                YUV{at(Frame::Plane::y, x, y), at(Frame::Plane::u, x / 2, y / 2), at(Frame::Plane::v, x / 2, y / 2)};
        }
    }
    changed_.notify_all();
}

void FrameCollector::stopped(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        ++deliveries_;
        error_ = std::move(error);
        ended_ = true;
    }
    changed_.notify_all();
}

std::size_t FrameCollector::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::set<std::pair<int, int>> FrameCollector::sizes() const {
    std::lock_guard lock(mutex_);
    return sizes_;
}

std::vector<std::uint64_t> FrameCollector::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

std::optional<YUV> FrameCollector::middle() const {
    std::lock_guard lock(mutex_);
    return middle_;
}

std::vector<FrameStatus> FrameCollector::statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::exception_ptr FrameCollector::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool FrameCollector::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool FrameCollector::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // The count is noted before the condition is asked, so a delivery that arrives while
        // done() runs makes the wait return at once instead of being missed.
        const std::uint64_t seen = deliveries_;
        // The lock is released because done() will usually call the accessors, which take the same
        // mutex.
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (!changed_.wait_until(lock, deadline, [&] { return deliveries_ != seen; })) {
            lock.unlock();
            // Time is up without a new delivery; the condition is asked once more, as it may
            // depend on other things than deliveries.
            return done();
        }
    }
}

}  // namespace ruvel::test
