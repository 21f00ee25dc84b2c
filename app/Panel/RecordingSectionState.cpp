/*
 * Maps the recorder's values to plain ones for the recording section. RecordingControls decides
 * which controls apply; the bar's details are filled in just when it chose the bar.
 */
#include "Panel/RecordingSectionState.h"

#include <algorithm>

namespace ruvel {

RecordingSectionState recordingSectionState(const std::optional<RecordingText>& text, bool isStarting,
                                            bool hasCoordinator, float level,
                                            const std::optional<std::string>& message) {
    RecordingSectionState state{RecordingControls::of(text, isStarting, hasCoordinator), std::nullopt, message};
    // Reads the text held by the chosen controls, so the bar cannot disagree with them. The level
    // is clamped before scaling: 0.5 gives 18 of 36 px, 1.7 gives the full 36.
    if (const auto* bar = std::get_if<RecordingControls::Bar>(&state.controls.value)) {
        const RecordingText& shown = bar->text;
        state.bar =
            RecordingBarState{shown.paused ? 0.4 : 1.0,
                              shown.time,
                              shown.paused,
                              std::clamp(static_cast<double>(level), 0.0, 1.0) * RecordingSectionState::meterWidth,
                              shown.video,
                              std::string(shown.pauseTitle()),
                              shown.paused,
                              !shown.saving};
    }
    return state;
}

std::vector<RecordingMode> videoModes() {
    std::vector<RecordingMode> modes;
    // Follows the order of the mode table, which thus sets the menu's order.
    for (RecordingMode mode : recordingModeTable.allCases()) {
        if (hasVideo(mode)) modes.push_back(mode);
    }
    return modes;
}

}  // namespace ruvel
