#pragma once
// What the tray panel shows, as plain values computed from the model's
// state: which groups appear, the status row (dot, headline, time of the
// last sync), the progress, detail and message lines, the login's "Cancel",
// the sync button and whether the archive can be opened; when a command row
// takes a press. Pure; nothing here fails.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Base/JobKind.h"
#include "Base/JobProgress.h"
#include "Status/MenuSummary.h"
#include "Status/ProgressText.h"
#include "Status/Snapshot.h"
#include "Status/Warning.h"
#include "Theme/Theme.h"

namespace ruvel {

// The model's values the panel reads.
struct PanelInput {
    std::optional<std::string> configError;
    bool hasConfig = false;
    bool hasCoordinator = false;
    std::optional<Snapshot> snapshot;
    std::vector<Warning> warnings;
    std::optional<JobKind> running;
    std::optional<JobProgress> progress;
    std::optional<std::string> message;
};

struct PanelState {
    static constexpr const char* syncNow = "Sync now";
    static constexpr const char* cancel = "Cancel";
    static constexpr const char* openMain = "Open Ruvel";
    static constexpr const char* openArchive = "Open archive";
    static constexpr const char* quit = "Quit Ruvel";

    // Each shown, with a divider after it, only when present.
    std::optional<std::string> configError;
    bool warningsShown = false;
    // The status row (dot, headline, last sync): not without a coordinator,
    // as no status ever comes; the settings error above stands in its place.
    bool statusShown = false;
    MenuSummary::State dot = MenuSummary::State::reading;
    std::string headline;
    // The time of the last sync beside the headline.
    std::optional<std::string> lastSync;
    std::optional<ProgressText> progress;
    std::optional<std::string> detail;
    std::optional<std::string> message;
    // "Cancel" of a running login, above the sync button.
    bool loginCancel = false;
    bool syncSpinner = false;
    bool syncEnabled = false;
    bool archiveEnabled = false;

    bool operator==(const PanelState&) const = default;
};

// `lastSync` formats the finish of the last run against the snapshot's time.
PanelState panelState(const PanelInput& input);

ThemeColor dotColor(MenuSummary::State state);

// The headline as the status row shows it: a count ("224 of 308") joined by
// no-break spaces, so that a headline too long for the row beside the time
// wraps before the count, never inside it.
std::string unbrokenCounts(const std::string& headline);

// The panel's height follows what it shows, so its rows move while it is
// open: a sync that ends takes its lines away and "Quit Ruvel" rises to
// where "Open Ruvel" stood. A press that comes this soon after its row moved
// was aimed at what stood there before, and is not acted on.
inline constexpr std::chrono::milliseconds rowSettling{500};

// Whether a command row acts on a press that comes `sinceMove` after the row
// last moved while shown (none: it never has).
bool rowTakesPress(std::optional<std::chrono::steady_clock::duration> sinceMove);

}  // namespace ruvel
