/*
 * Turns the running job, the progress text and a few flags into plain states, keeping nothing
 * between calls.
 */
#include "Panel/JobControls.h"

#include "Jobs/SyncCoordinator.h"

namespace ruvel {

JobButtonState jobButtonState(JobKind kind, std::optional<JobKind> running, bool hasCoordinator,
                              std::optional<bool> isRunning) {
    // With nothing running the comparison is false. With another kind running both members come
    // out false: the button shows, disabled.
    const bool spinner = isRunning.value_or(running == kind);
    return {spinner, !spinner && !running && hasCoordinator};
}

JobProgressState jobProgressState(const ProgressText& progress, bool headline, std::optional<JobKind> running,
                                  bool stopPending) {
    JobProgressState state;
    if (headline) state.headline = progress.headline;
    state.fraction = progress.fraction;
    if (running && SyncCoordinator::isStoppable(*running)) {
        state.stoppable = running;
        state.cancelEnabled = !stopPending;
    }
    state.detail = progress.detail.value_or("");
    // A stoppable job needs the row for its "Cancel" even without a detail.
    state.bottomRow = progress.detail.has_value() || state.stoppable.has_value();
    return state;
}

}  // namespace ruvel
