#pragma once
// Why a meeting recording, or only its video part, came to an end. Plain
// values shared by the recorder, the recording lane and the notices.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "Archive/ArchiveScan.h"
#include "Base/EnumTable.h"

namespace ruvel {

enum class RecordingEnd { stop, quit, sleep, deviceLost, diskFull };

inline constexpr EnumTable recordingEndTable{std::array{
    std::pair{RecordingEnd::stop, std::string_view("stop")},
    std::pair{RecordingEnd::quit, std::string_view("quit")},
    std::pair{RecordingEnd::sleep, std::string_view("sleep")},
    std::pair{RecordingEnd::deviceLost, std::string_view("deviceLost")},
    std::pair{RecordingEnd::diskFull, std::string_view("diskFull")},
}};

// The recording ended without the user asking.
constexpr bool isByItself(RecordingEnd end) {
    return end == RecordingEnd::sleep || end == RecordingEnd::deviceLost || end == RecordingEnd::diskFull;
}

enum class VideoEnd { sourceGone, streamFailed, lowDiskSpace, writerFailed };

inline constexpr EnumTable videoEndTable{std::array{
    std::pair{VideoEnd::sourceGone, std::string_view("sourceGone")},
    std::pair{VideoEnd::streamFailed, std::string_view("streamFailed")},
    std::pair{VideoEnd::lowDiskSpace, std::string_view("lowDiskSpace")},
    std::pair{VideoEnd::writerFailed, std::string_view("writerFailed")},
}};

// The movie written up to the end is kept unless writing it failed.
constexpr bool keepsVideo(VideoEnd end) { return end != VideoEnd::writerFailed; }

// Why the video ended, from the error code a screen stream stopped with;
// none (an error of another kind) and unknown codes read as a failed stream.
constexpr VideoEnd videoEndOfStreamError(std::optional<std::int64_t> code) {
    if (!code) return VideoEnd::streamFailed;
    if (*code == -3822) return VideoEnd::lowDiskSpace;
    if (*code >= -3815 && *code <= -3813) return VideoEnd::sourceGone;
    return VideoEnd::streamFailed;
}

// What became of a finished recording: stored in the archive, or discarded.
struct RecordingFinish {
    struct Discarded {
        bool operator==(const Discarded&) const = default;
    };
    std::variant<LocalRecording, Discarded> value;

    static RecordingFinish stored(LocalRecording recording) { return {std::move(recording)}; }
    static RecordingFinish discarded() { return {Discarded{}}; }
    bool isStored() const { return std::holds_alternative<LocalRecording>(value); }

    bool operator==(const RecordingFinish&) const = default;
};

}  // namespace ruvel
