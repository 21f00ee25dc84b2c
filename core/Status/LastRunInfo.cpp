/*
 * Boils a run summary down to the values the status shows: of the failures it keeps their number,
 * of the error whether there was one, and the Trash note is worded later from the copied counters.
 */
#include "Status/LastRunInfo.h"

namespace ruvel {

LastRunInfo LastRunInfo::of(const RunSummary& summary) {
    return {summary.startedAt,
            summary.finishedAt,
            summary.exitCode,
            summary.counts,
            static_cast<std::int64_t>(summary.failures.size()),
            summary.error.has_value()};
}

std::optional<std::string> LastRunInfo::trashedNote() const {
    const auto trashed = counts.find("trashed");
    if (trashed == counts.end() || trashed->second <= 0) return std::nullopt;
    if (trashed->second == 1) return "1 recording moved to the Trash";
    return std::to_string(trashed->second) + " recordings moved to the Trash";
}

}  // namespace ruvel
