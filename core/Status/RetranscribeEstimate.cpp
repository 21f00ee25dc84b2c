/*
 * Adds up recording lengths and derives hours and credits from them, and turns hours into minutes
 * of local work.
 */
#include "Status/RetranscribeEstimate.h"

#include <cmath>
#include <limits>

#include "Scribe/Balance.h"

namespace ruvel {

RetranscribeEstimate RetranscribeEstimate::of(const std::vector<std::uint64_t>& durationsMs,
                                              std::optional<double> creditsPerMinute, bool keyterms) {
    double minutes = 0;
    // Converted before adding, so the sum cannot wrap as integers would.
    for (std::uint64_t ms : durationsMs) minutes += static_cast<double>(ms) / 60000;
    const double rate = creditsPerMinute && std::isfinite(*creditsPerMinute) && *creditsPerMinute > 0
                            ? *creditsPerMinute
                            : Balance::defaultCreditsPerMinute;
    double credits = minutes * rate;
    // Ten minutes at 10 credits a minute cost 100, with key terms 120.
    if (keyterms) credits *= 1 + keytermSurcharge;
    return {static_cast<std::int64_t>(durationsMs.size()), minutes / 60, credits};
}

std::int64_t RetranscribeEstimate::localMinutes(double hours) {
    const double minutes = std::ceil(hours * localMinutesPerHour);
    // Outside the domain, but converting such a double would be undefined.
    if (!(minutes >= 1)) return 1;
    // 2^63 is the first double above the range of `int64_t`.
    if (minutes >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(minutes);
}

}  // namespace ruvel
