/*
 * Turns the model's values into what the panel draws, without touching a widget. panelState()
 * takes the dot, headline, progress and detail from MenuSummary and works out the flags from the
 * running job, the coordinator and the config. The other functions finish single details at
 * display or press time.
 */
#include "Panel/PanelState.h"

#include <regex>

#include "Theme/PanelFormat.h"

namespace ruvel {

PanelState panelState(const PanelInput& input) {
    const MenuSummary summary = MenuSummary::of(input.snapshot, input.warnings, input.running, input.progress);
    PanelState state;
    state.configError = input.configError;
    state.warningsShown = !input.warnings.empty();
    state.statusShown = input.hasCoordinator;
    state.dot = summary.state;
    state.headline = summary.headline;
    // The time is set against the snapshot's own takenAt, not the clock, so equal input gives
    // equal text. Without a snapshot or a last run it stays empty.
    if (input.snapshot && input.snapshot->lastRun) {
        state.lastSync = PanelFormat::lastSync(input.snapshot->lastRun->finishedAt, input.snapshot->takenAt);
    }
    state.progress = summary.progress;
    state.detail = summary.detail;
    state.message = input.message;
    state.loginCancel = input.running == JobKind::login;
    state.syncSpinner = input.running == JobKind::sync;
    state.syncEnabled = !input.running && input.hasCoordinator;
    state.archiveEnabled = input.hasConfig;
    return state;
}

ThemeColor dotColor(MenuSummary::State state) {
    switch (state) {
    case MenuSummary::State::busy: return Theme::accent;
    case MenuSummary::State::attention: return Theme::warning;
    case MenuSummary::State::upToDate: return Theme::success;
    case MenuSummary::State::reading:
    case MenuSummary::State::noSync: break;
    }
    return Theme::secondaryText;
}

std::string unbrokenCounts(const std::string& headline) {
    // One digit on each side is enough: "224 of 308" matches at "4 of 3", and $1 and $2 put those
    // digits back.
    static const std::regex count("(\\d) of (\\d)");
    return std::regex_replace(headline, count, "$1\u00a0of\u00a0$2");
}

bool rowTakesPress(std::optional<std::chrono::steady_clock::duration> sinceMove) {
    // A press exactly 500 ms after the move already counts.
    return !sinceMove || *sinceMove >= rowSettling;
}

}  // namespace ruvel
