#pragma once
// One captured screen picture with its capture time, and the bounded pool the
// pictures come from. A picture is 4:2:0 planar (I420: a Y plane, then U and V
// at half width and height), video range, BT.709 colours, of the pool's size.
//
// A Frame is the only handle to its picture: destroying it, on whatever path,
// gives the picture back to its pool exactly once. A pool hands out at most
// its capacity of pictures at a time; a source whose consumer falls behind
// finds it empty and skips that frame, so pictures never queue without limit.
// Frames may outlive the pool object, and the pool is safe from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Record/VideoFormat.h"

namespace ruvel {

namespace detail {
struct PictureDelete {
    void operator()(std::uint8_t* bytes) const;
};
using Picture = std::unique_ptr<std::uint8_t[], PictureDelete>;
struct FramePoolShared;
}  // namespace detail

class Frame {
public:
    enum class Plane { y, u, v };

    Frame(Frame&& other) noexcept = default;
    Frame& operator=(Frame&& other) noexcept;
    ~Frame();

    // CLOCK_MONOTONIC nanoseconds at which the picture was captured.
    std::uint64_t timeNanos() const { return timeNanos_; }
    VideoFrameSize size() const;

    // A plane's rows, `stride` bytes apart; rows hold width bytes (Y) or half
    // the width rounded up (U, V). Empty for a moved-from frame.
    std::span<std::uint8_t> plane(Plane plane);
    std::span<const std::uint8_t> plane(Plane plane) const;
    int stride(Plane plane) const;

private:
    friend class FramePool;
    Frame(std::shared_ptr<detail::FramePoolShared> pool, detail::Picture picture, std::uint64_t timeNanos);
    void giveBack() noexcept;

    std::shared_ptr<detail::FramePoolShared> pool_;
    detail::Picture picture_;
    std::uint64_t timeNanos_ = 0;
};

class FramePool {
public:
    // What a screen source may hold at once: most of a second of video,
    // room for the stalls of a loaded encoder's start. Pictures are made as
    // they are first needed: a recording whose encoder keeps up never
    // makes them all.
    static constexpr std::size_t screenPictures = 12;

    FramePool(VideoFrameSize size, std::size_t capacity);

    // A picture for a frame captured at `timeNanos`, its contents left from
    // earlier use; none while all `capacity` pictures are out.
    std::optional<Frame> take(std::uint64_t timeNanos);

    VideoFrameSize size() const;
    // Pictures handed out and not yet given back.
    std::size_t inUse() const;

private:
    std::shared_ptr<detail::FramePoolShared> shared_;
};

}  // namespace ruvel
