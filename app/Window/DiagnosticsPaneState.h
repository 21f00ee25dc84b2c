#pragma once
// What the Diagnostics pane shows for the model's checks and its own view
// state, and the count of clicks in a row that reveals the developer box
// (Qt reports double clicks, not triple ones). Pure and Qt-free; nothing fails.

#include <chrono>
#include <optional>
#include <string>

namespace ruvel {

struct DiagnosticsView {
    std::string copyTitle;
    // The spinner in place of "Run again".
    bool spinner;
    // Why "Run again" is disabled, its help tag; none while it can run the checks.
    std::optional<std::string> runAgainDisabled;
    // The line in the empty list box.
    std::optional<std::string> placeholder;
    bool developer;

    bool operator==(const DiagnosticsView&) const = default;
};

// `hasCoordinator`: the settings were read at start, so checks can run (else
// none ever comes, and the list box says why rather than "No checks yet");
// `copied`: the log command was copied since the pane was made; `checks`:
// the last run found any; `showDeveloper`: toggled by the clicks.
DiagnosticsView diagnosticsView(bool hasCoordinator, bool copied, bool running, bool checks, bool showDeveloper,
                                bool developerByEnvironment);

// Presses counted as clicks in a row while each follows the last within the
// double-click interval; the third completes a triple click and starts the count again.
class ClickRun {
public:
    explicit ClickRun(std::chrono::milliseconds interval) : interval_(interval) {}

    // A press at `at` (a steady time); true when it completes a triple click.
    bool press(std::chrono::milliseconds at);

private:
    std::chrono::milliseconds interval_;
    std::optional<std::chrono::milliseconds> last_;
    int count_ = 0;
};

}  // namespace ruvel
