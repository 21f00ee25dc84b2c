#pragma once
// Holds a stream of pictures to the movie's frame rate. Pictures are kept on
// a schedule of one every frame period, not by their distance from the last
// one kept: a late picture does not cost the next, punctual one its place, so
// a source at the frame rate keeps every picture however its arrivals
// jitter, and a faster source is thinned to the frame rate. After a gap of a
// period or more the schedule starts again from the next picture, so a
// stalled source never catches up in a burst. Used on one thread.

#include <cstdint>
#include <optional>

namespace ruvel {

class FramePacer {
public:
    // Whether the picture arriving at `nowNanos` (host clock) is kept.
    bool admit(std::int64_t nowNanos);

private:
    std::optional<std::int64_t> due_;
};

}  // namespace ruvel
