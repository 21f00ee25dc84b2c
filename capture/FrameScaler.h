#pragma once
// Turns captured pictures of 8-bit RGB pixels into the recorder's frames
// (Record/Frame.h): scaled into the frame's fixed size with the aspect kept,
// centred on black bars, as 4:2:0 video-range BT.709. Keeps its scaler
// between pictures of one size and makes a new one when the size changes,
// so a resized window still fills the same frame. Used on one thread.
// libswscale is opened at the first picture; where it cannot be, no picture
// can be scaled (logged once). FFmpeg's lines take the process's route
// (Base/FfmpegLog.h).

#include <cstdint>
#include <memory>

#include "Record/Frame.h"

struct SwsContext;

namespace ruvel {

// Byte order of a pixel in memory; x is padding.
enum class PixelLayout { bgrx, bgra, rgbx, rgba, xrgb };

class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // Fills `frame` from `width` × `height` pixels whose rows are `stride`
    // bytes apart. False when the scaler cannot be made for that size.
    bool scale(const std::uint8_t* pixels, int stride, int width, int height, PixelLayout layout, Frame& frame);

private:
    struct Deleter {
        void operator()(SwsContext* context) const;
    };
    // What the scaler was made for.
    struct Shape {
        int width = 0;
        int height = 0;
        PixelLayout layout = PixelLayout::bgrx;
        int fittedWidth = 0;
        int fittedHeight = 0;
        bool operator==(const Shape&) const = default;
    };
    std::unique_ptr<SwsContext, Deleter> context_;
    Shape shape_;
};

// Where a picture of `width` × `height` lands in a frame of `size`: the
// largest rectangle of its aspect that fits, with even sides and offsets.
struct FittedRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const FittedRect&) const = default;
};
FittedRect fitInto(VideoFrameSize size, int width, int height);

}  // namespace ruvel
