#pragma once
// What a job button and the running job's progress show, as plain values
// computed from the model's state: the widgets draw these and decide
// nothing. Pure; nothing here fails.

#include <optional>
#include <string>

#include "Base/JobKind.h"
#include "Status/ProgressText.h"

namespace ruvel {

// A button that starts one kind of job: a spinner in its place while that
// job runs, else the button, disabled while any job runs or without a
// coordinator.
struct JobButtonState {
    bool spinner = false;
    bool enabled = false;
    bool operator==(const JobButtonState&) const = default;
};

// `isRunning`, when given, alone decides the spinner.
JobButtonState jobButtonState(JobKind kind, std::optional<JobKind> running, bool hasCoordinator,
                              std::optional<bool> isRunning = std::nullopt);

// The progress of the running job: the headline when asked for, a bar only
// with a fraction, and a bottom row with the detail and, for a job that can
// stop after the recording in hand, a "Cancel" bound to that job's kind.
struct JobProgressState {
    static constexpr const char* cancel = "Cancel";
    static constexpr const char* cancelHelp = "Stop after the recording in hand; the rest is done by the next sync";

    std::optional<std::string> headline;
    std::optional<double> fraction;
    bool bottomRow = false;
    // Empty when the progress has none.
    std::string detail;
    // The job "Cancel" asks to stop; none: no "Cancel".
    std::optional<JobKind> stoppable;
    bool cancelEnabled = false;

    bool empty() const { return !headline && !fraction && !bottomRow; }
    bool operator==(const JobProgressState&) const = default;
};

JobProgressState jobProgressState(const ProgressText& progress, bool headline, std::optional<JobKind> running,
                                  bool stopPending);

}  // namespace ruvel
