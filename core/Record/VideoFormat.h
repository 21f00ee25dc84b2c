#pragma once
// The fixed properties of a recording's video, and the size it is captured
// at: the content's size, shrunk so its longer side is at most 1920 pixels,
// with even sides of at least 2 (4:2:0 pictures need even sides).

namespace ruvel {

namespace VideoFormat {

inline constexpr int framesPerSecond = 15;
inline constexpr double maximumSide = 1920;
inline constexpr int bitRate = 1'500'000;    // bits per second, HEVC
inline constexpr int audioBitRate = 64'000;  // bits per second, AAC
inline constexpr int fragmentSeconds = 2;

}  // namespace VideoFormat

struct VideoFrameSize {
    int width = 0;
    int height = 0;

    // The capture size of content `width` × `height` (never enlarged). A side
    // that is not finite or below zero counts as zero, so it becomes 2.
    static VideoFrameSize fitting(double width, double height);

    bool operator==(const VideoFrameSize&) const = default;
};

}  // namespace ruvel
