#pragma once
// Places host-clock times on a movie's timeline, which leaves out the pauses.
// Audio is placed by its sample position, which runs on without gaps; a
// stretch ties a host time to the position of the audio captured at it, so a
// frame captured t ns later lands t ns after that position. A stretch that
// ended still places the host times up to its end (where its audio ended, or
// the moment its capture stopped): frames reach the writer on a path of their
// own and may come after the pause. Other host
// times, and those before the first stretch, have no place. Arithmetic on
// unsigned 64-bit values never overflows for positions of any real length.
//
// The captures' starts and stops come on the frames' path, ahead of the
// frames captured later; each capture's audio comes on a path of its own, as
// late as its slower stream, and ends with a pause. A capture's audio runs on
// a little past the moment its stop was asked, and a new capture's audio
// begins as its making began, before it is there: a capture that resumes
// places the frames captured from the start of its audio where the audio
// before it ended, or, until that audio has ended, where the stop ended the
// stretch before, without waiting for it; its own first audio then ties the
// stretch to the time that audio was captured at. Frames placed otherwise
// than that audio would place them move the movie's pictures against its
// sound for good, as they keep their pace.
// The audio of a capture already left behind by the next one's resume ties
// nothing, and one whose capture stopped before it came places host times
// only up to that stop.

#include <cstdint>
#include <optional>

namespace ruvel {

struct MediaClock {
    struct Stretch {
        std::uint64_t hostNanos = 0;
        std::uint64_t mediaNanos = 0;
        bool operator==(const Stretch&) const = default;
    };
    // A stretch that ended with its audio at `endNanos`.
    struct Ended {
        Stretch stretch;
        std::uint64_t endNanos = 0;
        bool operator==(const Ended&) const = default;
    };

    int sampleRate;  // positive
    std::optional<Stretch> stretch;
    std::optional<Ended> ended;  // the latest stretch that ended
    // Captures that resumed, and captures whose audio ended, so far: while
    // fewer ended than resumed, the audio that comes is of a capture before
    // the one running.
    std::uint64_t resumed = 0;
    std::uint64_t paused = 0;
    // Where the running capture stopped, until its audio ends or the next one resumes.
    std::optional<std::uint64_t> stoppedAt;
    // Where the audio of the latest capture that ended ended.
    std::optional<std::uint64_t> audioEnded;

    explicit MediaClock(int rate) : sampleRate(rate) {}

    // A stretch that began at `hostNanos` with the audio at sample `frames`
    // (below 0 counts as 0); a stretch still running ends there.
    void beginStretch(std::uint64_t hostNanos, std::int64_t frames);
    // Ends the stretch with its audio at sample `frames` (below 0 counts as 0).
    void pause(std::int64_t frames);
    // Ends the stretch at host time `hostNanos` (its start at the latest), as its capture stops.
    void end(std::uint64_t hostNanos);
    // A new capture's audio begins at host time `hostNanos`: a stretch begins
    // there where the audio before ended (where the latest stretch ended,
    // while that audio still comes), until the capture's first audio begins its own.
    void resume(std::uint64_t hostNanos);
    std::optional<std::uint64_t> mediaNanos(std::uint64_t hostNanos) const;

    // `frames` × 10^9 / sampleRate, rounded down.
    std::uint64_t nanos(std::uint64_t frames) const;

    bool operator==(const MediaClock&) const = default;

private:
    void close(std::uint64_t endNanos);
};

}  // namespace ruvel
