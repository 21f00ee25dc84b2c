/*
 * Checks how a balance just fetched and one stored earlier become the single BalanceInfo to show.
 * The two helpers give the sources different hours and reset dates, so the expected value tells
 * which one was picked. The choice rests on the time of the reading alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Status/BalanceInfo.h"

namespace ruvel {
namespace {

const Timestamp t0(1'714'550'400, 0);

LiveBalance liveAt(Timestamp checkedAt) {
    Subscription subscription;
    subscription.tier = "creator";
    subscription.characterCount = 25'000;
    subscription.characterLimit = 100'000;
    Balance balance;
    balance.tier = "creator";
    balance.hours = 4.5;
    // The limit of 100,000 less the 25,000 used.
    balance.remainingCredits = 75'000;
    balance.resetsAt = t0 + Duration::seconds(86'400 * 20);
    return LiveBalance::of(balance, subscription, checkedAt);
}

BalanceSnapshot storedAt(Timestamp checkedAt) { return {1.25, checkedAt, t0 + Duration::seconds(86'400 * 10)}; }

TEST(LiveBalance, TakesTheCreditsOfTheSubscription) {
    const LiveBalance live = liveAt(t0);
    EXPECT_EQ(live.checkedAt, t0);
    EXPECT_EQ(live.creditsUsed, 25'000u);
    EXPECT_EQ(live.creditsLimit, 100'000u);
    EXPECT_EQ(live.balance.remainingCredits, 75'000);
}

TEST(BalanceInfo, TheLaterReadingWinsAndTheLiveOneWinsATie) {
    const BalanceInfo fromLive{4.5, t0, t0 + Duration::seconds(86'400 * 20), "creator", 25'000u, 100'000u, true};
    // A stored snapshot has no tier or credits, so these stay empty and are not filled in from the
    // live reading.
    const auto fromStored = [](Timestamp at) {
        return BalanceInfo{1.25,         at,   t0 + Duration::seconds(86'400 * 10), std::nullopt, std::nullopt,
                           std::nullopt, false};
    };
    // One nanosecond is enough to decide, so the times must be compared at full precision, not in
    // whole seconds.
    const Timestamp later = t0 + Duration::nanoseconds(1);
    struct Case {
        const char* name;
        std::optional<LiveBalance> live;
        std::optional<BalanceSnapshot> stored;
        std::optional<BalanceInfo> expected;
    };
    // On a tie the live reading wins, because it also carries the tier and credits.
    const std::vector<Case> cases{
        {"tie", liveAt(t0), storedAt(t0), fromLive},
        {"live older", liveAt(t0), storedAt(later), fromStored(later)},
        {"stored older", liveAt(t0), storedAt(t0 - Duration::seconds(3600)), fromLive},
        {"only live", liveAt(t0), std::nullopt, fromLive},
        {"only stored", std::nullopt, storedAt(later), fromStored(later)},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BalanceInfo::latest(c.live, c.stored), c.expected) << c.name;
}

}  // namespace
}  // namespace ruvel
