/*
 * Feeds a MovieWriter a sine tone and painted pictures on one host-time line and keeps the events
 * the writer reports. stretch() appends a chunk of sound, then hands over through frame() the
 * pictures due before that chunk ends. The sample position and the picture counter run on from
 * call to call, so several stretches make one recording. The writer's callback and events() share
 * the event list, which the mutex guards.
 */
#include "Support/MovieRecording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <thread>

#include "Record/HostTime.h"
#include "Record/VideoFormat.h"

namespace ruvel::test {

namespace {

constexpr std::uint64_t chunkNanos = 10'000'000;

void paint(Frame& frame, int index) {
    const auto [width, height] = frame.size();
    const struct {
        Frame::Plane plane;
        int columns, rows, step;
    } planes[] = {{Frame::Plane::y, width, height, 4},
                  {Frame::Plane::u, (width + 1) / 2, (height + 1) / 2, -3},
                  {Frame::Plane::v, (width + 1) / 2, (height + 1) / 2, 5}};
    for (const auto& p : planes) {
        auto bytes = frame.plane(p.plane);
        for (int row = 0; row < p.rows; ++row) {
            // The second remainder brings a negative one back into range, so shades stay within 16
            // to 235. For the u plane (step -3), row 0 of picture 1 gives -3, then 217, and the
            // shade 233.
            const int shade = 16 + ((row * 2 + index * p.step) % 220 + 220) % 220;
            std::memset(bytes.data() + row * frame.stride(p.plane), shade, static_cast<std::size_t>(p.columns));
        }
    }
}

}  // namespace

// The callback uses mutex_ and events_, so both are declared before writer_: they exist before it
// and outlive it.
MovieRecording::MovieRecording(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size)
    : pool_(size, FramePool::screenPictures), writer_(makeSink, file, size, [this](CaptureEvent event) {
          std::lock_guard lock(mutex_);
          events_.push_back(event);
      }) {}

void MovieRecording::stretch(std::uint64_t host, double seconds) {
    const auto chunks = static_cast<int>(std::lround(seconds * 100));
    std::uint64_t nextFrame = host;
    std::uint64_t frameIndex = 0;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        std::vector<float> samples(chunkSamples);
        for (int i = 0; i < chunkSamples; ++i) {
            samples[static_cast<std::size_t>(i)] =
                0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(position_ + i) / 48'000));
        }
        const std::uint64_t chunkHost = host + static_cast<std::uint64_t>(chunk) * chunkNanos;
        writer_.appendAudio(std::move(samples), position_, chunk == 0 ? std::optional(host) : std::nullopt);
        position_ += chunkSamples;
        // Each time is worked out from the stretch's start, not from the frame before, so the
        // rounding of 66,666,666 ns never adds up.
        for (; nextFrame < chunkHost + chunkNanos;
             nextFrame = host + ++frameIndex * hostNanosPerSecond / VideoFormat::framesPerSecond)
            frame(nextFrame);
    }
}

void MovieRecording::frame(std::uint64_t host) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<Frame> frame;
    while (!(frame = pool_.take(host)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(frame) << "no picture came back to the pool";
    paint(*frame, frames_++);
    writer_.appendVideo(std::move(*frame));
}

std::vector<CaptureEvent> MovieRecording::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace ruvel::test
