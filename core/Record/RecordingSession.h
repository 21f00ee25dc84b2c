#pragma once
// The state machine of one meeting recording, as a plain value without input
// or output: what is recorded, whether it runs, is paused or is being
// finished and why, whether its video still runs, and how much time was
// recorded. All time comes from the caller. An operation that does not fit
// the state returns false and changes nothing; nothing here fails.

#include <optional>
#include <variant>

#include "Base/Duration.h"
#include "Record/CaptureEvent.h"
#include "Record/MovieWritten.h"
#include "Record/RecordingEnd.h"
#include "Record/RecordingMode.h"
#include "Record/VideoFinish.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct RecordingSession {
    struct Finishing {
        RecordingEnd end;
        bool operator==(const Finishing&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Recording {
        bool operator==(const Recording&) const = default;
    };
    struct Paused {
        bool operator==(const Paused&) const = default;
    };
    using State = std::variant<Finishing, Idle, Recording, Paused>;

    struct Ended {
        VideoEnd end;
        bool operator==(const Ended&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    using Video = std::variant<Ended, Running>;

    State state = Idle{};
    RecordingMode mode = RecordingMode::audioOnly;
    std::optional<Video> video;      // none: the recording has no video part
    Duration recorded;               // up to the start of the current stretch
    std::optional<Timestamp> since;  // the start of the current stretch; none while not recording

    // Recording or paused.
    bool isActive() const;
    // What was recorded, plus the current stretch up to `now`; a `now`
    // before the stretch began adds nothing.
    Duration elapsed(Timestamp now) const;

    bool start(RecordingMode newMode, Timestamp at);
    bool pause(Timestamp at);
    bool resume(Timestamp at);
    // The first reason to finish stays.
    bool finish(RecordingEnd end, Timestamp at);
    // Ends a running video part; the first reason stays.
    bool videoEnded(VideoEnd end);
    void reset() { *this = RecordingSession(); }

    CaptureReaction reaction(const CaptureEvent& event) const;
    // What the store does with the movie, given what writing it came to.
    VideoFinish videoFinish(const std::optional<MovieWritten>& movie) const;

    bool operator==(const RecordingSession&) const = default;

private:
    bool videoRunning() const { return video && std::holds_alternative<Running>(*video); }
    // Adds the current stretch up to `at` and ends it.
    void closeStretch(Timestamp at);
};

}  // namespace ruvel
