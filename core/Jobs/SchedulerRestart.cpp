/*
 * Turns the interval in minutes and the override text into seconds and compares the result with
 * the interval a timer runs at, so that a caller restarts the timer only for a real change.
 */
#include "Jobs/SchedulerRestart.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace ruvel {

double SchedulerRestart::intervalSeconds(std::int64_t intervalMinutes) {
    return static_cast<double>(std::max<std::int64_t>(intervalMinutes, 1)) * 60.0;
}

std::optional<std::int64_t> SchedulerRestart::overrideSeconds(const Environment& environment) {
    const std::optional<std::string> text = environmentValue(environment, EnvironmentKey::testIntervalSeconds);
    if (!text) return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars takes a "-" but no "+": skip a "+" that a digit follows.
    if (*first == '+' && ++first != last && (*first < '0' || *first > '9')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The test of end refuses trailing text: "90s" parses as 90 but stops at the "s". A lone "+"
    // leaves an empty range, which from_chars reports as an error.
    if (error != std::errc() || end != last || value <= 0) return std::nullopt;
    return value;
}

std::optional<double> SchedulerRestart::newInterval(std::optional<double> running, bool isTest,
                                                    std::int64_t intervalMinutes,
                                                    std::optional<std::int64_t> overrideSeconds) {
    if (!running || isTest) return std::nullopt;
    const double seconds = overrideSeconds && *overrideSeconds > 0 ? static_cast<double>(*overrideSeconds)
                                                                   : intervalSeconds(intervalMinutes);
    // With 5 minutes and no override, 300 equals a timer running at 300 and nothing restarts; 10
    // minutes give 600.
    if (seconds == *running) return std::nullopt;
    return seconds;
}

}  // namespace ruvel
