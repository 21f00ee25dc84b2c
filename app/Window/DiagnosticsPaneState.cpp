/*
 * Derives the pane's view from plain flags and counts quick presses.
 */
#include "Window/DiagnosticsPaneState.h"

#include "Shell/StatusPlaceholder.h"

namespace ruvel {

DiagnosticsView diagnosticsView(bool hasCoordinator, bool copied, bool running, bool checks, bool showDeveloper,
                                bool developerByEnvironment) {
    std::optional<std::string> cannotRun;
    if (!hasCoordinator) cannotRun = std::string(settingsUnreadable);
    std::optional<std::string> placeholder;
    // Missing settings win over a run in progress.
    if (!checks) placeholder = cannotRun ? *cannotRun : running ? "Reading\u2026" : "No checks yet";
    return {copied ? "Copied" : "Copy log command", running, cannotRun, placeholder,
            showDeveloper || developerByEnvironment};
}

bool ClickRun::press(std::chrono::milliseconds at) {
    // With a 400 ms interval, presses at 0, 300 and 600 complete a triple; at 0, 300 and 800 the
    // last counts as 1.
    count_ = last_ && at - *last_ <= interval_ ? count_ + 1 : 1;
    last_ = at;
    if (count_ < 3) return false;
    count_ = 0;
    last_.reset();
    return true;
}

}  // namespace ruvel
