#pragma once
// A PipeWire video stream read from one node, over a connection handed over
// as a descriptor (the portal's remote), on a thread loop "Ruvel.frames".
// It takes raw 8-bit RGB pictures (BGRx, BGRA, RGBx, RGBA) in memory
// buffers, never DMA-BUF, scales each into a frame of the fixed size
// (capture/FrameScaler.h) stamped on its arrival, and drops a picture that
// comes less than 1/15 s after the last one delivered. The node leaving the
// registry, or markGone(), gives the status `stopped` once: the stream of a
// node that went away merely pauses.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "Record/ScreenSource.h"

namespace ruvel {

class PipeWireVideo {
public:
    // Takes `fd`. `output` may be none for a stream that only learns the
    // picture size: `onFormat` hears each negotiated size, on the loop.
    PipeWireVideo(int fd, std::uint32_t node, VideoFrameSize size, std::shared_ptr<ScreenOutput> output,
                  std::function<void(int width, int height)> onFormat = {});
    ~PipeWireVideo();
    PipeWireVideo(const PipeWireVideo&) = delete;
    PipeWireVideo& operator=(const PipeWireVideo&) = delete;

    // Connects to the node. `started` runs once, on the loop: none once the
    // stream is ready, else a ScreenCaptureError: -3815 when the node is not
    // there, -3821 for any other failure or no answer within 5 s.
    void start(std::function<void(std::exception_ptr)> started);
    // Ends the delivery: no sample comes after it returns.
    void stop();
    // The content is gone: the status `stopped`, unless given before or stopped.
    void markGone();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ruvel
