#pragma once
// A movie written as a recording writes it, for the tests of the movie sink
// and of what plays it: a 440 Hz tone in 10 ms chunks and the screen's frames
// every 1/15 s, each handed to a MovieWriter when its time has come in the
// audio, with a stretch per call. A frame waits for a picture from its pool
// instead of being skipped, so every frame reaches the writer. The pictures
// move with every frame: stripes that scroll down in luma, the other way in
// chroma.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Record/CaptureEvent.h"
#include "Record/Frame.h"
#include "Record/MovieSink.h"
#include "Record/MovieWriter.h"

namespace ruvel::test {

class MovieRecording {
public:
    static constexpr int chunkSamples = 480;

    MovieRecording(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size);

    // `seconds` of tone and frames from the host time `host` (CLOCK_MONOTONIC ns) on.
    void stretch(std::uint64_t host, double seconds);
    // One frame at the host time `host`; fails the test when no picture comes back within 30 s.
    void frame(std::uint64_t host);

    MovieWriter& writer() { return writer_; }
    const FramePool& pool() const { return pool_; }
    std::int64_t position() const { return position_; }
    std::vector<CaptureEvent> events();

private:
    FramePool pool_;
    std::mutex mutex_;
    std::vector<CaptureEvent> events_;
    MovieWriter writer_;
    std::int64_t position_ = 0;
    int frames_ = 0;
};

}  // namespace ruvel::test
