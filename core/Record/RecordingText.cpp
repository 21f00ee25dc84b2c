/*
 * Turns a recording session and plain values into the words shown to the user. `of` reads the
 * session's state and optional video into one snapshot, with the clock text from timeText. The two
 * lines about stored video, for one recording and for the archive, both take their size from
 * videoSize, so they round alike.
 */
#include "Record/RecordingText.h"

#include <algorithm>

#include "Base/DecimalText.h"
#include "Record/VideoSpace.h"

namespace ruvel {

namespace {

constexpr std::uint64_t megabyte = 1'000'000;
constexpr std::uint64_t gigabyte = 1'000'000'000;

}  // namespace

// Integer division drops a fraction of a gigabyte, so the text names whole GB only.
const std::string RecordingText::notEnoughSpaceForVideo = "A video needs at least " +
                                                          std::to_string(VideoSpace::startBytes / gigabyte) +
                                                          " GB of free disk space; nothing was recorded";

std::optional<RecordingText> RecordingText::of(const RecordingSession& session, Timestamp now) {
    using S = RecordingSession;
    if (std::holds_alternative<S::Idle>(session.state)) return std::nullopt;
    std::optional<std::string> video;
    if (session.video) {
        if (std::holds_alternative<S::Running>(*session.video)) {
            video = session.mode == RecordingMode::window ? "Window" : "Screen";
        } else {
            // A video that is present but no longer running still gets a text, unlike a session
            // without video.
            video = std::string(videoEnded);
        }
    }
    return RecordingText{timeText(session.elapsed(now)), std::holds_alternative<S::Paused>(session.state),
                         std::move(video), std::holds_alternative<S::Finishing>(session.state)};
}

std::string RecordingText::timeText(Duration elapsed) {
    // Clamped first, since a negative remainder would garble the digits. 3725 s gives "02:05"
    // here, then "1:02:05" with the hour.
    const std::int64_t seconds = std::max<std::int64_t>(elapsed.wholeSeconds(), 0);
    const std::string minutesAndSeconds = twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
    if (seconds < 3600) return minutesAndSeconds;
    return std::to_string(seconds / 3600) + ":" + minutesAndSeconds;
}

std::string_view RecordingText::title(RecordingMode mode) {
    switch (mode) {
    case RecordingMode::audioOnly: return start;
    case RecordingMode::screen: return "Audio and screen";
    case RecordingMode::window: return "Audio and window\u2026";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return start;
}

std::string_view RecordingText::refused(CapturePermission permission) {
    switch (permission) {
    case CapturePermission::microphone:
        return "Ruvel may not use the microphone; allow it in system settings, Privacy & Security, Microphone";
    case CapturePermission::systemAudio:
        return "Ruvel may not record the sound of the computer; allow it in system settings, Privacy & Security, "
               "Screen & System Audio Recording";
    case CapturePermission::screen:
        return "Ruvel may not record the screen; allow it in system settings, Privacy & Security, Screen & System "
               "Audio Recording";
    }
    return {};
}

std::string RecordingText::videoSize(std::uint64_t bytes) {
    // Compared before adding half a megabyte, so the largest counts cannot wrap.
    if (bytes < megabyte / 2) return "under 1 MB";
    // The bound stops half a megabyte short of a gigabyte, so rounding never gives "1000 MB":
    // 999,499,999 bytes read "999 MB", and one byte more goes on to the GB line.
    if (bytes < gigabyte - megabyte / 2) return std::to_string((bytes + megabyte / 2) / megabyte) + " MB";
    return oneDecimal(static_cast<double>(bytes) / static_cast<double>(gigabyte)) + " GB";
}

std::optional<std::string> RecordingText::origin(bool madeHere, std::optional<std::uint64_t> videoBytes) {
    if (!madeHere) return std::nullopt;
    // Tests for presence, not size: a video of 0 bytes still reads "video under 1 MB", whereas
    // archiveVideo gives none for 0.
    if (!videoBytes) return std::string(recordedHere);
    return std::string(recordedHere) + " \u00b7 video " + videoSize(*videoBytes);
}

std::optional<std::string> RecordingText::archiveVideo(std::uint64_t bytes) {
    if (bytes == 0) return std::nullopt;
    return videoSize(bytes) + " of video";
}

}  // namespace ruvel
