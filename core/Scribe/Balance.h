#pragma once
// The estimate of what the ElevenLabs balance still buys: the credits left in
// the billing period turned into hours of speech-to-text, at the rate this
// period's usage shows (or 16.7 credits a minute when it shows none). Pure
// functions of the account's answers and the current instant; nothing fails.

#include <optional>
#include <string>
#include <string_view>

#include "Scribe/ScribeAnswers.h"
#include "State/AppState.h"
#include "Time/Timestamp.h"

namespace ruvel {

// This period's speech-to-text usage.
struct UsageTotals {
    double sttCredits = 0;
    double sttMinutes = 0;

    bool operator==(const UsageTotals&) const = default;
};

struct Balance {
    static constexpr double defaultCreditsPerMinute = 16.7;
    // The product type under which speech-to-text usage is reported.
    static constexpr std::string_view sttProduct = "STT";

    std::string tier;
    double hours = 0;             // of speech-to-text the remaining credits buy
    double remainingCredits = 0;  // in the current period, never below 0
    double creditsPerMinute = defaultCreditsPerMinute;
    Timestamp periodStart;
    std::optional<Timestamp> resetsAt;
    // The period's usage could be read; the rate comes from it only when both sums are above 0.
    bool usageKnown = false;

    static Balance estimate(const Subscription& subscription, const std::optional<UsageTotals>& usage, Timestamp now);
    // The subscription's next reset; none when it names none or one no Timestamp can hold.
    static std::optional<Timestamp> resetsAtOf(const Subscription& subscription);
    // One calendar month (UTC) before the reset, else before `now`, the day
    // kept as far as that month has it.
    static Timestamp periodStartOf(const std::optional<Timestamp>& resetsAt, Timestamp now);
    // The "STT" values of buckets starting at or after `start` that are
    // finite and above 0, for credits and for minutes.
    static UsageTotals sumUsage(const Usage& credits, const Usage& minutes, Timestamp start);

    // What the state file keeps of it.
    BalanceSnapshot snapshot(Timestamp checkedAt) const { return {hours, checkedAt, resetsAt}; }

    bool operator==(const Balance&) const = default;
};

}  // namespace ruvel
