#pragma once
// A time zone of the ICU database, held as a cheap shared value. The archive
// reads start times in one to name its year, month and recording folders.
// `named` answers nothing for an identifier ICU does not know.

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Time/Timestamp.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace ruvel {

class TimeZone {
public:
    // The zone of this computer (ICU's default).
    static TimeZone current();
    static TimeZone utc();
    static std::optional<TimeZone> named(std::string_view id);

    std::string id() const;
    const icu::TimeZone& zone() const { return *zone_; }

private:
    explicit TimeZone(std::shared_ptr<const icu::TimeZone> zone) : zone_(std::move(zone)) {}

    std::shared_ptr<const icu::TimeZone> zone_;
};

// The civil fields of an instant in a zone, on the Gregorian calendar.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // The same calendar day (year, month and day).
    bool sameDay(const LocalTime& other) const {
        return year == other.year && month == other.month && day == other.day;
    }
};

// `epochSeconds`: seconds since 1970 as a double. A field ICU cannot deliver is 0.
LocalTime localTime(double epochSeconds, const TimeZone& zone);
inline LocalTime localTime(Timestamp instant, const TimeZone& zone) {
    return localTime(instant.date().time_since_epoch().count(), zone);
}

}  // namespace ruvel
