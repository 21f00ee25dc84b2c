#pragma once
// What capture reports to a recording session, and the session's answer:
// finish the recording, end its video part, nothing, or build the audio
// capture again on the new default devices. Plain values.

#include <cstdint>
#include <optional>
#include <variant>

#include "Record/RecordingEnd.h"

namespace ruvel {

struct CaptureEvent {
    // The screen stream stopped with an error; its stream error code when it has one.
    struct StreamStopped {
        std::optional<std::int64_t> code;
        bool operator==(const StreamStopped&) const = default;
    };
    // The free bytes of the archive's volume; none when they cannot be read.
    struct FreeSpace {
        std::optional<std::uint64_t> bytes;
        bool operator==(const FreeSpace&) const = default;
    };
    struct DefaultDeviceChanged {
        bool operator==(const DefaultDeviceChanged&) const = default;
    };
    struct CaptureFailed {
        bool operator==(const CaptureFailed&) const = default;
    };
    struct AudioNotWritten {
        bool operator==(const AudioNotWritten&) const = default;
    };
    struct SourceGone {
        bool operator==(const SourceGone&) const = default;
    };
    struct MovieFailed {
        bool operator==(const MovieFailed&) const = default;
    };
    std::variant<StreamStopped, FreeSpace, DefaultDeviceChanged, CaptureFailed, AudioNotWritten, SourceGone,
                 MovieFailed>
        value;

    bool operator==(const CaptureEvent&) const = default;
};

struct CaptureReaction {
    struct Finish {
        RecordingEnd end;
        bool operator==(const Finish&) const = default;
    };
    struct EndVideo {
        VideoEnd end;
        bool operator==(const EndVideo&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Rebuild {
        bool operator==(const Rebuild&) const = default;
    };
    std::variant<Finish, EndVideo, None, Rebuild> value;

    static CaptureReaction finish(RecordingEnd end) { return {Finish{end}}; }
    static CaptureReaction endVideo(VideoEnd end) { return {EndVideo{end}}; }
    static CaptureReaction none() { return {None{}}; }
    static CaptureReaction rebuild() { return {Rebuild{}}; }

    bool operator==(const CaptureReaction&) const = default;
};

}  // namespace ruvel
