#pragma once
// Where a movie writer's media goes: a movie file with one video track and one
// mono 48 kHz audio track on a timeline in nanoseconds. A sink is made for a
// file and a frame size; making one fails with the error of what could not be
// set up (CaptureError for the platform's writer). appendAudio, appendVideo
// and finish throw when the file cannot be written; the movie writer then
// gives the movie up. A sink is used from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "Record/Frame.h"
#include "Record/VideoFormat.h"

namespace ruvel {

class MovieSink {
public:
    static constexpr int sampleRate = 48'000;
    // The video track's time base: frame times are kept to the tick. QuickTime
    // sample durations are 32-bit: at 1/10^9 s a gap of 4.3 s between two
    // frames overflows them, and portal streams send frames only when the
    // picture changes. At 1/90,000 s they hold 13 hours.
    static constexpr int videoTicksPerSecond = 90'000;

    virtual ~MovieSink() = default;

    // Samples from sample `position` of the audio track on.
    virtual void appendAudio(std::span<const float> samples, std::int64_t position) = 0;
    // A frame shown from `mediaNanos`, at least a frame interval after the
    // frame before it. The sink owns the frame from here.
    virtual void appendVideo(Frame frame, std::uint64_t mediaNanos) = 0;
    // Ends the file; the last frame lasts one frame interval.
    virtual void finish() = 0;
};

using MovieSinkFactory =
    std::function<std::unique_ptr<MovieSink>(const std::filesystem::path& file, VideoFrameSize size)>;

}  // namespace ruvel
