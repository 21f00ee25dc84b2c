#pragma once
// What one processing pass did, as far as the sync run, the coordinator and
// the notices read it, and the form in which a sync run keeps its processing
// phase. Plain values; nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Models/ModelProvider.h"
#include "State/AppState.h"

namespace ruvel {

struct RefinePassReport {
    // The pauses at the end of the run, for the providers of the chosen models.
    std::map<ModelProvider, Pause> paused;
    // The local server only: false when the run found it not running.
    std::map<ModelProvider, bool> modelServers;
    bool cancelled = false;

    bool operator==(const RefinePassReport&) const = default;
};

struct RefinePhaseSummary {
    std::map<std::string, std::int64_t> counts;
    std::vector<RunFailure> failures;
    std::optional<std::string> incomplete;
    std::optional<RefinePassReport> pass;

    bool operator==(const RefinePhaseSummary&) const = default;
};

}  // namespace ruvel
