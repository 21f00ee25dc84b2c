#pragma once
// What the panel's recording section shows: the start controls, the row of
// a start under way or the bar of a running recording (its dot, time, meter,
// video text and buttons), and the recorder's last problem below. Pure;
// nothing here fails.

#include <optional>
#include <string>
#include <vector>

#include "Record/RecordingControls.h"
#include "Record/RecordingMode.h"

namespace ruvel {

struct RecordingBarState {
    double dotOpacity = 1;
    std::string time;
    // The time in the secondary colour (paused).
    bool timeDimmed = false;
    // The meter's fill, 0 to `meterWidth`.
    double meterFill = 0;
    std::optional<std::string> video;
    std::string pauseTitle;
    // Which the first button does.
    bool resumes = false;
    bool buttonsEnabled = false;
    bool operator==(const RecordingBarState&) const = default;
};

struct RecordingSectionState {
    static constexpr double meterWidth = 36;
    static constexpr const char* videoMenuHelp = "Record a video too";

    RecordingControls controls;
    // Only with the bar.
    std::optional<RecordingBarState> bar;
    std::optional<std::string> message;
    bool operator==(const RecordingSectionState&) const = default;
};

RecordingSectionState recordingSectionState(const std::optional<RecordingText>& text, bool isStarting,
                                            bool hasCoordinator, float level,
                                            const std::optional<std::string>& message);

// The video menu's modes, in order: every mode but sound alone.
std::vector<RecordingMode> videoModes();

}  // namespace ruvel
