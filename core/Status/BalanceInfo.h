#pragma once
// The ElevenLabs balance as the status shows it: this run's live reading or
// the one a transcription pass stored in state.json, whichever was read
// later. Nothing here fails.

#include <cstdint>
#include <optional>
#include <string>

#include "State/AppState.h"
#include "Status/LiveBalance.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct BalanceInfo {
    double hours = 0;
    Timestamp checkedAt;
    std::optional<Timestamp> resetsAt;
    // Tier and credits come only with a live reading.
    std::optional<std::string> tier;
    std::optional<std::uint64_t> creditsUsed;
    std::optional<std::uint64_t> creditsLimit;
    bool live = false;

    static BalanceInfo of(const BalanceSnapshot& stored);
    static BalanceInfo of(const LiveBalance& live);
    // The later of the two; the live one when both were read at the same instant.
    static std::optional<BalanceInfo> latest(const std::optional<LiveBalance>& live,
                                             const std::optional<BalanceSnapshot>& stored);

    bool operator==(const BalanceInfo&) const = default;
};

}  // namespace ruvel
