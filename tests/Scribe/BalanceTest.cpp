/*
 * Checks the arithmetic that turns a subscription and its usage into the hours left, the period
 * that usage is summed over, and the summing itself. All times derive from fixed timestamps, so no
 * result depends on the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scribe/Balance.h"

namespace ruvel {
namespace {

// Dereferences without a check, so the text must be a valid RFC 3339 time.
Timestamp at(const char* text) { return *Timestamp::fromRFC3339(text); }

const Timestamp now = at("2025-03-20T12:00:00Z");

Subscription account(std::uint64_t count, std::uint64_t limit, std::optional<std::int64_t> reset = std::nullopt) {
    return {"creator", "active", count, limit, reset};
}

TEST(Balance, EstimatesTheHoursTheRemainingCreditsBuy) {
    const Subscription subscription = account(25'000, 100'000, at("2025-03-31T10:00:00Z").seconds());

    // 1,000 credits in 60 minutes is 16.6667 a minute, so the remaining 75,000 last 4,500 minutes,
    // or 75 hours.
    Balance known = Balance::estimate(subscription, UsageTotals{1000, 60}, now);
    EXPECT_EQ(known.tier, "creator");
    EXPECT_EQ(known.remainingCredits, 75'000);
    EXPECT_NEAR(known.creditsPerMinute, 16.6667, 1e-4);
    EXPECT_NEAR(known.hours, 75.0, 1e-9);
    EXPECT_TRUE(known.usageKnown);
    EXPECT_EQ(known.resetsAt, at("2025-03-31T10:00:00Z"));
    EXPECT_EQ(known.periodStart, at("2025-02-28T10:00:00Z"));

    Balance unknown = Balance::estimate(subscription, std::nullopt, now);
    EXPECT_EQ(unknown.creditsPerMinute, 16.7);
    EXPECT_NEAR(unknown.hours, 74.85, 0.01);
    EXPECT_FALSE(unknown.usageKnown);

    // The counts are unsigned, so a plain 100,000 - 120,000 would wrap to a huge number; the
    // remainder has to stop at 0.
    Balance overdrawn = Balance::estimate(account(120'000, 100'000), UsageTotals{1000, 60}, now);
    EXPECT_EQ(overdrawn.remainingCredits, 0);
    EXPECT_EQ(overdrawn.hours, 0);

    // Usage that is read but says nothing about the rate.
    for (UsageTotals usage : {UsageTotals{500, 0}, UsageTotals{0, 30}, UsageTotals{0, 0}}) {
        // Zero minutes would mean dividing by zero, and a rate of zero would make the hours
        // endless, so each falls back to the default rate. usageKnown stays true because it tells
        // that usage was read, not that it gave a rate.
        Balance estimate = Balance::estimate(subscription, usage, now);
        EXPECT_EQ(estimate.creditsPerMinute, Balance::defaultCreditsPerMinute);
        EXPECT_TRUE(estimate.usageKnown);
    }

    // The snapshot keeps the hours and the reset, checked now.
    EXPECT_EQ(known.snapshot(now), (BalanceSnapshot{known.hours, now, known.resetsAt}));
}

TEST(Balance, ThePeriodStartsOneCalendarMonthBeforeTheReset) {
    struct Case {
        const char* reference;
        const char* start;
    };
    // A day the earlier month lacks becomes that month's last day, so March 31 gives February 28
    // or 29; the time of day and its fraction are kept.
    const Case cases[] = {
        {"2025-03-31T10:00:00Z", "2025-02-28T10:00:00Z"},
        {"2024-03-31T10:00:00Z", "2024-02-29T10:00:00Z"},  // leap year
        {"2000-03-30T00:00:00Z", "2000-02-29T00:00:00Z"},  // divisible by 400
        {"1900-03-29T00:00:00Z", "1900-02-28T00:00:00Z"},  // divisible by 100 only
        {"2025-01-15T08:30:00Z", "2024-12-15T08:30:00Z"},  // January goes back a year
        {"2025-05-31T23:59:59.5Z", "2025-04-30T23:59:59.5Z"},
        {"2025-07-31T00:00:00Z", "2025-06-30T00:00:00Z"},
        {"2025-08-31T06:00:00Z", "2025-07-31T06:00:00Z"},
        {"1969-12-31T23:00:00Z", "1969-11-30T23:00:00Z"},  // before 1970
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Balance::periodStartOf(at(c.reference), now), at(c.start)) << c.reference;
    }
    // Without a reset the period is the month before now.
    EXPECT_EQ(Balance::periodStartOf(std::nullopt, now), at("2025-02-20T12:00:00Z"));
    // The earliest month has none before it.
    const Timestamp earliest(Timestamp::lowestSeconds + 3600, 7);
    // One hour above the lowest second, a step back of a month would leave the range, so the
    // reference comes back unchanged.
    EXPECT_EQ(Balance::periodStartOf(earliest, now), earliest);
}

TEST(Balance, TheResetIsTakenOnlyWhenATimestampCanHoldIt) {
    EXPECT_EQ(Balance::resetsAtOf(account(0, 1, 1'700'000'000)), Timestamp(1'700'000'000, 0));
    EXPECT_EQ(Balance::resetsAtOf(account(0, 1, Timestamp::highestSeconds)), Timestamp(Timestamp::highestSeconds, 0));
    EXPECT_EQ(Balance::resetsAtOf(account(0, 1, Timestamp::highestSeconds + 1)), std::nullopt);
    EXPECT_EQ(Balance::resetsAtOf(account(0, 1, Timestamp::lowestSeconds - 1)), std::nullopt);
    EXPECT_EQ(Balance::resetsAtOf(account(0, 1)), std::nullopt);

    // A reset that cannot be held counts as none at all, so the period falls back to the month
    // before now.
    Balance estimate = Balance::estimate(account(0, 1, std::numeric_limits<std::int64_t>::max()), std::nullopt, now);
    EXPECT_EQ(estimate.resetsAt, std::nullopt);
    EXPECT_EQ(estimate.periodStart, at("2025-02-20T12:00:00Z"));
}

TEST(Balance, SumsOnlyPositiveFiniteSpeechToTextUsageOfThePeriod) {
    // The start has a part finer than a millisecond, which s cannot hold; the bucket at s must
    // count all the same.
    const Timestamp start = at("2025-02-28T10:00:00.0009Z");
    const std::int64_t s = start.milliseconds();
    const double infinity = std::numeric_limits<double>::infinity();
    // Only the 100 at s counts: 500 and 400 lie before the start, then come zero, a negative,
    // infinity and NaN, and the two 999s have no matching time. The other product's row is
    // ignored.
    Usage credits{{s - 3'600'000, s - 1, s, s + 1, s + 2, s + 3, s + 4},
                  {{"STT", {500, 400, 100, 0, -50, infinity, std::nan(""), 999, 999}}, {"TTS", {7, 7, 7}}}};
    Usage minutes{{s, s + 3'600'000}, {{"STT", {6}}}};

    EXPECT_EQ(Balance::sumUsage(credits, minutes, start), (UsageTotals{100, 6}));
    EXPECT_EQ(Balance::sumUsage(Usage{{s}, {{"TTS", {5}}}}, Usage{}, start), (UsageTotals{0, 0}));
}

}  // namespace
}  // namespace ruvel
