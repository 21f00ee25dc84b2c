#pragma once
// What one processing pass did: its plan, the counts, the failures, the
// pauses and the local server's state, with the texts derived from it (the
// log's summary line, why work was left undone) and the form in which a sync
// run keeps its processing phase. Plain values; nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/ModelProvider.h"
#include "Refine/RefinePlanner.h"
#include "State/AppState.h"

namespace ruvel {

struct RefinePhaseSummary;

struct RefinePassReport {
    // The run's plan, all actions, in plan order.
    std::vector<RefineAction> actions;
    std::int64_t cleaned = 0;
    std::int64_t summarised = 0;
    // One per recorded step failure, in the order they happened.
    std::vector<RunFailure> failures;
    // Recordings whose cleanup or summary failed for good, in plan order, each once.
    std::vector<std::string> failedIDs;
    // Recordings with work still pending after the run.
    std::int64_t waiting = 0;
    // The pauses at the end of the run, for the providers of the chosen models.
    std::map<ModelProvider, Pause> paused;
    // The local server only: false when the run found it not running.
    std::map<ModelProvider, bool> modelServers;
    // Generation requests sent, failed ones included.
    std::int64_t requests = 0;
    bool cancelled = false;

    // The providers whose server was found not running.
    std::set<ModelProvider> notRunning() const;
    // "Processing: 2 cleaned, 1 summarised, 3 waiting, 0 failed, 9 requests; local not running"
    std::string summaryLine() const;
    // Why work is left undone that waiting will not finish: pauses and failed recordings.
    std::optional<std::string> incomplete() const;
    RefinePhaseSummary phaseSummary() const;

    bool operator==(const RefinePassReport&) const = default;
};

struct RefinePhaseSummary {
    // "cleaned", "summarised", "processing_failed", "processing_waiting".
    std::map<std::string, std::int64_t> counts;
    std::vector<RunFailure> failures;
    std::optional<std::string> incomplete;
    std::optional<RefinePassReport> pass;

    bool operator==(const RefinePhaseSummary&) const = default;
};

}  // namespace ruvel
