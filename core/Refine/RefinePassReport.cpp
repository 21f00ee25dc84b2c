/*
 * Turns the data of a finished pass into texts and into the summary a sync run keeps.
 * summaryLine() gives counts, pauses and servers that are down, while incomplete() names only
 * pauses and failed recordings and is absent when there are none. phaseSummary() bundles the
 * counts with that second text and a copy of the whole report. Nothing here changes the report, so
 * the calls can come in any order.
 */
#include "Refine/RefinePassReport.h"

namespace ruvel {

std::set<ModelProvider> RefinePassReport::notRunning() const {
    std::set<ModelProvider> down;
    for (const auto& [provider, running] : modelServers) {
        if (!running) down.insert(provider);
    }
    return down;
}

std::string RefinePassReport::summaryLine() const {
    std::string line = "Processing: " + std::to_string(cleaned) + " cleaned, " + std::to_string(summarised) +
                       " summarised, " + std::to_string(waiting) + " waiting, " + std::to_string(failedIDs.size()) +
                       " failed, " + std::to_string(requests) + " requests";
    const auto down = notRunning();
    // Going through offering() instead of the pause map fixes the order of the providers in the
    // line.
    for (ModelProvider provider : offering(ModelCapability::text)) {
        const std::string name(rawValue(provider));
        if (auto pause = paused.find(provider); pause != paused.end()) {
            line += "; " + name + " paused (" + std::string(pauseTable.toRaw(pause->second)) + ")";
        }
        if (down.contains(provider)) line += "; " + name + " not running";
    }
    if (cancelled) line += "; cancelled";
    return line;
}

std::optional<std::string> RefinePassReport::incomplete() const {
    std::vector<std::string> pieces;
    for (ModelProvider provider : offering(ModelCapability::text)) {
        auto pause = paused.find(provider);
        if (pause == paused.end()) continue;
        const std::string name(displayName(provider));
        pieces.push_back(pause->second == Pause::key ? "paused, " + name + " rejected the API key"
                                                     : "paused, the " + name + " balance is used up");
    }
    // The set counts a recording once however often it failed, and takes in step failures that
    // still have a retry ahead. With failedIDs {a} and failures for a, b and b, the text says 2
    // recording(s).
    std::set<std::string> failed(failedIDs.begin(), failedIDs.end());
    for (const RunFailure& failure : failures) failed.insert(failure.id);
    if (!failed.empty()) pieces.push_back(std::to_string(failed.size()) + " recording(s) failed cleanup or summary");
    if (pieces.empty()) return std::nullopt;
    std::string joined = pieces[0];
    for (std::size_t i = 1; i < pieces.size(); ++i) joined += "; " + pieces[i];
    return joined;
}

// processing_failed counts final failures only, so it can be lower than the number in the
// incomplete text.
RefinePhaseSummary RefinePassReport::phaseSummary() const {
    return RefinePhaseSummary{{{"cleaned", cleaned},
                               {"summarised", summarised},
                               {"processing_failed", static_cast<std::int64_t>(failedIDs.size())},
                               {"processing_waiting", waiting}},
                              failures,
                              incomplete(),
                              *this};
}

}  // namespace ruvel
