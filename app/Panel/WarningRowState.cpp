/*
 * Chooses what a warning's row shows: its icon and colour by whether it needs attention, and its
 * control by its action. Actions that start a job take their enabled and spinner values from
 * jobButtonState(), the rest get a plain button, and some give no control at all.
 */
#include "Panel/WarningRowState.h"

#include "Panel/JobControls.h"

namespace ruvel {
namespace {

// Filling in the job's kind is what makes the row build a JobButton instead of a plain button.
WarningControl jobControl(std::string title, JobKind kind, std::optional<JobKind> running, bool hasCoordinator) {
    const JobButtonState button = jobButtonState(kind, running, hasCoordinator);
    return {std::move(title), kind, button.spinner, button.enabled};
}

WarningControl plain(std::string title, bool enabled = true) {
    return {std::move(title), std::nullopt, false, enabled};
}

std::optional<WarningControl> control(const Warning& warning, std::optional<JobKind> running, bool hasCoordinator,
                                      bool offered) {
    switch (warning.action) {
    case WarningAction::logIn:
        // The panel's status offers "Cancel" for the login while it runs.
        if (running == JobKind::login) return std::nullopt;
        return jobControl("Log in", JobKind::login, running, hasCoordinator);
    case WarningAction::syncNow: return jobControl("Sync now", JobKind::sync, running, hasCoordinator);
    case WarningAction::retry: return jobControl("Retry", JobKind::retryFailed, running, hasCoordinator);
    case WarningAction::diagnostics: return plain("Diagnostics");
    // Disabled while any job runs, not just a certain one.
    case WarningAction::changeKey: return plain("Change…", !running.has_value());
    case WarningAction::addKey: return plain("Add key…");
    case WarningAction::openSettings: return plain("Settings");
    case WarningAction::downloadSpeechModel: return plain("Download…");
    case WarningAction::openNotificationSettings:
    case WarningAction::openPrivacySettings:
        // Both settings actions appear only when the caller says they are offered; otherwise the
        // row is text alone.
        if (!offered) return std::nullopt;
        return plain("Open system settings");
    case WarningAction::removeLegacyAgent: return plain("Remove");
    case WarningAction::none: return std::nullopt;
    }
    // Reached just by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new action is not handled above.
    return std::nullopt;
}

}  // namespace

WarningRowState warningRowState(const Warning& warning, std::optional<JobKind> running, bool hasCoordinator,
                                bool offered) {
    WarningRowState state;
    // Otherwise the icon and colour keep the defaults of WarningRowState.
    if (warning.needsAttention) {
        state.icon = LineIcon::warning;
        state.iconColor = Theme::warning;
    }
    state.control = control(warning, running, hasCoordinator, offered);
    return state;
}

}  // namespace ruvel
