#pragma once
// The headline and grey detail line that open the menu-bar panel: where the
// program stands, from the snapshot, the warnings and the running job, with
// the job's progress while one runs. Pure; nothing fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/JobKind.h"
#include "Base/JobProgress.h"
#include "Status/ProgressText.h"
#include "Status/Snapshot.h"
#include "Status/Warning.h"

namespace ruvel {

struct MenuSummary {
    // The panel colours the headline by it.
    enum class State { reading, busy, attention, noSync, upToDate };

    State state = State::reading;
    std::string headline;
    // None only while no snapshot has been read. Wraps between its figures only (Status/Figure.h).
    std::optional<std::string> detail;
    // Only while a job runs and the progress is that job's.
    std::optional<ProgressText> progress;

    // The first that holds: no snapshot yet ("Reading…", also while a job
    // runs); a job runs; warnings need attention; a last run; no sync yet.
    static MenuSummary of(const std::optional<Snapshot>& snapshot, const std::vector<Warning>& warnings,
                          std::optional<JobKind> running, const std::optional<JobProgress>& progress);
    // The headline of a running job ("Syncing…").
    static std::string_view name(JobKind kind);

    bool operator==(const MenuSummary&) const = default;
};

}  // namespace ruvel
