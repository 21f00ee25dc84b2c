#pragma once
// The texts of meeting recording: what the label and the recording bar show
// while a recording runs, and the fixed texts, refusals and size lines that
// the panel, the pages, the warnings and the checks show. Pure functions of
// values; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "Record/CapturePermission.h"
#include "Record/RecordingMode.h"
#include "Record/RecordingSession.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct RecordingText {
    std::string time;                  // the recorded time, as timeText writes it
    bool paused = false;               // the recording is paused
    std::optional<std::string> video;  // "Screen", "Window" or "Video ended"; none without video
    bool saving = false;               // the recording is being closed and stored

    static constexpr std::string_view start = "Start recording";
    static constexpr std::string_view pause = "Pause";
    static constexpr std::string_view resume = "Resume";
    static constexpr std::string_view stop = "Stop";
    static constexpr std::string_view recordedHere = "Recorded on this computer";
    static constexpr std::string_view openVideo = "Open video";
    static constexpr std::string_view videoEnded = "Video ended";
    static constexpr std::string_view captureFailed =
        "The microphone and the sound of the computer cannot be recorded; nothing was recorded";
    // Why a start waits: the last recording is still being stored.
    static constexpr std::string_view beingSaved = "A recording is being saved";
    // Names the free space a video needs to start, in whole GB of 10^9 bytes.
    static const std::string notEnoughSpaceForVideo;

    // The texts of a session at `now`; none while it is idle.
    static std::optional<RecordingText> of(const RecordingSession& session, Timestamp now);

    // The label of the bar's pause button.
    std::string_view pauseTitle() const { return paused ? resume : pause; }

    // Whole seconds as "mm:ss", from an hour on "h:mm:ss" with the hours
    // unpadded; a negative span reads "00:00".
    static std::string timeText(Duration elapsed);
    static std::string_view title(RecordingMode mode);
    static std::string_view refused(CapturePermission permission);
    // "under 1 MB", whole MB rounded half up, then GB with one decimal.
    static std::string videoSize(std::uint64_t bytes);
    // The origin line of a recording's page; none for a recording not made here.
    static std::optional<std::string> origin(bool madeHere, std::optional<std::uint64_t> videoBytes);
    // The line for all videos of the archive; none when there are none.
    static std::optional<std::string> archiveVideo(std::uint64_t bytes);

    bool operator==(const RecordingText&) const = default;
};

}  // namespace ruvel
