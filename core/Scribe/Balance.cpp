/*
 * Works out how many hours of speech-to-text the credits left in a period buy. The subscription's
 * reset instant fixes where the period starts, sumUsage adds up the usage buckets from that start,
 * and estimate divides the remaining credits by the rate those sums give. The sums handed to
 * estimate should be taken from the start periodStartOf gives for the same subscription and
 * instant, because estimate derives periodStart again by itself.
 */
#include "Scribe/Balance.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ruvel {

namespace {

constexpr std::int64_t secondsPerDay = 86'400;

double sttSum(const Usage& answer, std::int64_t startMilliseconds) {
    auto stt = answer.usage.find(std::string(Balance::sttProduct));
    if (stt == answer.usage.end()) return 0;
    const std::vector<double>& values = stt->second;
    double sum = 0;
    // Values and bucket times are separate lists of the answer and may differ in length, so the
    // shorter one bounds the walk.
    for (std::size_t i = 0; i < std::min(values.size(), answer.time.size()); ++i) {
        if (answer.time[i] >= startMilliseconds && std::isfinite(values[i]) && values[i] > 0) sum += values[i];
    }
    return sum;
}

}  // namespace

Balance Balance::estimate(const Subscription& subscription, const std::optional<UsageTotals>& usage, Timestamp now) {
    Balance balance;
    balance.tier = subscription.tier;
    balance.resetsAt = resetsAtOf(subscription);
    balance.periodStart = periodStartOf(balance.resetsAt, now);
    // Both counts are unsigned, so they are converted before the subtraction: 900 used of 600
    // gives -300 and then 0, not a huge wrapped number.
    double remaining =
        static_cast<double>(subscription.characterLimit) - static_cast<double>(subscription.characterCount);
    balance.remainingCredits = remaining > 0 ? remaining : 0;
    // Requiring both sums above 0 also keeps the division away from zero; otherwise the default
    // rate stays. With 600 credits over 40 minutes the rate is 15, so 9,000 remaining credits make
    // 10 hours.
    if (usage && usage->sttCredits > 0 && usage->sttMinutes > 0) {
        balance.creditsPerMinute = usage->sttCredits / usage->sttMinutes;
    }
    balance.hours = balance.remainingCredits / balance.creditsPerMinute / 60;
    balance.usageKnown = usage.has_value();
    return balance;
}

std::optional<Timestamp> Balance::resetsAtOf(const Subscription& subscription) {
    auto seconds = subscription.nextCharacterCountResetUnix;
    if (!seconds || *seconds < Timestamp::lowestSeconds || *seconds > Timestamp::highestSeconds) return std::nullopt;
    return Timestamp(*seconds, 0);
}

Timestamp Balance::periodStartOf(const std::optional<Timestamp>& resetsAt, Timestamp now) {
    using namespace std::chrono;
    const Timestamp reference = resetsAt.value_or(now);
    std::int64_t dayNumber = reference.seconds() / secondsPerDay;
    // Integer division rounds toward zero, so an instant before 1970 needs the day moved down: -1
    // second gives day 0, then day -1 with a time of day of 86,399.
    if (reference.seconds() % secondsPerDay < 0) --dayNumber;
    const std::int64_t timeOfDay = reference.seconds() - dayNumber * secondsPerDay;

    const year_month_day date{sys_days{days{dayNumber}}};
    const year_month month = year_month{date.year(), date.month()} - months{1};
    const day lastDay = year_month_day_last{month.year(), month_day_last{month.month()}}.day();
    // The day is cut to the length of the earlier month: a reset on March 31 starts the period on
    // February 28, or 29 in a leap year.
    const year_month_day start{month.year(), month.month(), std::min(date.day(), lastDay)};

    const std::int64_t startSeconds = sys_days{start}.time_since_epoch().count() * secondsPerDay + timeOfDay;
    // No Timestamp can hold such a start, so the period collapses to the reference instant itself.
    if (startSeconds < Timestamp::lowestSeconds) return reference;
    return Timestamp(startSeconds, reference.nanoseconds());
}

UsageTotals Balance::sumUsage(const Usage& credits, const Usage& minutes, Timestamp start) {
    const std::int64_t startMilliseconds = start.milliseconds();
    return {sttSum(credits, startMilliseconds), sttSum(minutes, startMilliseconds)};
}

}  // namespace ruvel
