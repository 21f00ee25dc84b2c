#pragma once
// What the status needs of the last sync run in state.json: its times, exit
// code and counters, how many recordings failed and whether it ended with an
// error. Nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Base/Outcome.h"
#include "State/AppState.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct LastRunInfo {
    Timestamp startedAt;
    Timestamp finishedAt;
    std::int64_t exitCode = 0;
    std::map<std::string, std::int64_t> counts;
    std::int64_t failureCount = 0;
    bool hasError = false;

    static LastRunInfo of(const RunSummary& summary);

    // None for an exit code outside 0 to 6.
    std::optional<Outcome> outcome() const { return outcomeOfExitCode(exitCode); }
    // "1 recording moved to the Trash", "<n> recordings moved to the Trash";
    // none when the counter "trashed" is absent, 0 or negative.
    std::optional<std::string> trashedNote() const;

    bool operator==(const LastRunInfo&) const = default;
};

}  // namespace ruvel
