#pragma once
// The stream of a picked window or display (Record/ContentFilter.h) as
// frames, and the preflight of the screen permission. Each source captures
// only what its own picker gave. A stream delivers at most 15 frames a second
// of exactly the asked size: 4:2:0 video-range pictures from a pool of
// FramePool::screenPictures, each stamped with its capture time on
// CLOCK_MONOTONIC, so a consumer that falls behind makes the stream skip
// pictures, never queue them; the consumer may also ask it to skip one.
// Failures are ScreenCaptureError with their codes; every completion runs
// exactly once, on any thread.

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Record/ContentFilter.h"
#include "Record/Frame.h"
#include "Record/VideoFormat.h"

namespace ruvel {

// A sample's status: `complete` carries a picture; `stopped` says the content
// is gone (its window closed, its display unplugged); the others say nothing
// changed worth a picture.
enum class FrameStatus { complete, idle, blank, suspended, started, stopped };

// Where a running stream delivers.
class ScreenOutput {
public:
    virtual ~ScreenOutput() = default;

    // Asked on the frame thread before each picture is taken: no when the
    // consumer, behind, wants this one skipped.
    virtual bool wantsPicture() = 0;
    // One sample, on the stream's frame thread "Ruvel.frames": a picture for
    // `complete` (none when the source had none to give), none otherwise.
    virtual void sample(FrameStatus status, std::optional<Frame> frame) = 0;
    // The stream ended by itself, for `error`; at most once, and never after
    // a stop completed.
    virtual void stopped(std::exception_ptr error) = 0;
};

class ScreenStream {
public:
    // Destroying a stream that runs stops it first.
    virtual ~ScreenStream() = default;

    // `done` gets none once frames flow, else the error; no sample comes then.
    virtual void start(std::function<void(std::exception_ptr)> done) = 0;
    // Stops the frames, also of a stream that ended by itself or never
    // started; `done` runs after the last sample.
    virtual void stop(std::function<void()> done) = 0;
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // A stream of `filter` at `size` into `output`, not started yet.
    virtual std::unique_ptr<ScreenStream> stream(const ContentFilter& filter, VideoFrameSize size,
                                                 std::shared_ptr<ScreenOutput> output) = 0;
    // Whether the screen may be captured, learnt without asking the user.
    virtual bool preflight() = 0;
};

}  // namespace ruvel
