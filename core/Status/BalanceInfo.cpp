/*
 * Builds the displayed balance from a stored snapshot or a live reading and picks between them by
 * the time each was read.
 */
#include "Status/BalanceInfo.h"

namespace ruvel {

BalanceInfo BalanceInfo::of(const BalanceSnapshot& stored) {
    return {stored.hours, stored.checkedAt, stored.resetsAt, std::nullopt, std::nullopt, std::nullopt, false};
}

BalanceInfo BalanceInfo::of(const LiveBalance& live) {
    return {live.balance.hours,
            live.checkedAt,
            live.balance.resetsAt,
            live.balance.tier,
            live.creditsUsed,
            live.creditsLimit,
            true};
}

std::optional<BalanceInfo> BalanceInfo::latest(const std::optional<LiveBalance>& live,
                                               const std::optional<BalanceSnapshot>& stored) {
    // With both present, live read at 10:00 beats stored at 09:59 or 10:00, but loses to 10:01.
    if (live && (!stored || live->checkedAt >= stored->checkedAt)) return of(*live);
    if (stored) return of(*stored);
    return std::nullopt;
}

}  // namespace ruvel
