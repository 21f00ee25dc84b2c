#pragma once
// What transcribing recordings again costs: their number, their hours and
// the credits a hosted speech engine charges for them, and the minutes of
// work on this computer for the on-device engine. Plain double-precision
// arithmetic, never rounded; an unusable price falls back to the default
// rate. Nothing fails.

#include <cstdint>
#include <optional>
#include <vector>

namespace ruvel {

struct RetranscribeEstimate {
    // Key terms add a fifth to the credits.
    static constexpr double keytermSurcharge = 0.2;
    static constexpr double localMinutesPerHour = 4.0;

    std::int64_t recordings = 0;
    double hours = 0;
    double credits = 0;

    // A price that is none, not finite or not above 0 counts as 16.7 credits a minute.
    static RetranscribeEstimate of(const std::vector<std::uint64_t>& durationsMs,
                                   std::optional<double> creditsPerMinute, bool keyterms);
    // At least 1: the hours (finite, not negative) times localMinutesPerHour, rounded up.
    static std::int64_t localMinutes(double hours);

    bool operator==(const RetranscribeEstimate&) const = default;
};

}  // namespace ruvel
