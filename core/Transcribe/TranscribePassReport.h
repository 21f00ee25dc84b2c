#pragma once
// What one transcription pass did: its plan, what it transcribed, what
// failed or still waits, the pause in force and the balance it read; with
// the texts made from it (the summary line, why the pass left work undone)
// and its form as a sync run's transcription phase. Plain values; nothing
// here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Models/ModelProvider.h"
#include "State/AppState.h"
#include "Transcribe/TranscribePlanner.h"

namespace ruvel {

struct TranscriptionPhaseSummary;

struct TranscribePassReport {
    std::vector<TranscribeAction> actions;  // the whole plan
    std::int64_t transcribed = 0;
    // Every failure recorded in this pass, final or not.
    std::vector<RunFailure> failures;
    // Given up: the plan's `failed` actions, then those that became final.
    std::vector<std::string> failedIDs;
    std::int64_t waiting = 0;
    std::optional<ModelProvider> provider;  // none for the on-device engine
    std::optional<Pause> paused;            // in force when the pass ended
    // Handed to the engine, not counting a missing or unloadable model.
    std::int64_t uploads = 0;
    std::optional<BalanceSnapshot> balance;  // read in this pass
    bool engineUnavailable = false;
    // True once the on-device engine transcribed, false when its model did not load.
    std::optional<bool> speechModelLoads;
    bool cancelled = false;

    std::int64_t upToDate() const;
    // "Transcription: 1 new, 2 up to date, 0 waiting, 0 failed" and the suffixes.
    std::string summaryLine() const;
    // Why work was left undone: the pause, else the count of failed recordings.
    std::optional<std::string> incomplete() const;
    TranscriptionPhaseSummary phaseSummary() const;

    bool operator==(const TranscribePassReport&) const = default;
};

// A sync run's transcription phase: named counts, the failures, why it left
// work undone, and the pass's report.
struct TranscriptionPhaseSummary {
    std::map<std::string, std::int64_t> counts;
    std::vector<RunFailure> failures;
    std::optional<std::string> incomplete;
    std::optional<TranscribePassReport> pass;

    bool operator==(const TranscriptionPhaseSummary&) const = default;
};

}  // namespace ruvel
