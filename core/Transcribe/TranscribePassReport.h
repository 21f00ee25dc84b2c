#pragma once
// What one transcription pass did, as far as the sync run and the notices
// read it, and the form in which a sync run keeps its transcription phase.
// Plain values; nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Models/ModelProvider.h"
#include "State/AppState.h"

namespace ruvel {

struct TranscribePassReport {
    // Recordings given up for good, in report order.
    std::vector<std::string> failedIDs;
    // Recordings left to transcribe later.
    std::int64_t waiting = 0;
    // The engine's hosted provider; none for the on-device engine.
    std::optional<ModelProvider> provider;
    // True once the on-device model transcribed, false when it failed to load.
    std::optional<bool> speechModelLoads;
    bool cancelled = false;

    bool operator==(const TranscribePassReport&) const = default;
};

struct TranscriptionPhaseSummary {
    std::map<std::string, std::int64_t> counts;
    std::vector<RunFailure> failures;
    // Why the phase left work undone.
    std::optional<std::string> incomplete;
    std::optional<TranscribePassReport> pass;

    bool operator==(const TranscriptionPhaseSummary&) const = default;
};

}  // namespace ruvel
