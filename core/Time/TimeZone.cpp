/*
 * Wraps ICU's time zones and splits an instant into calendar fields. Copies of a zone share one
 * constant ICU object.
 */
#include "Time/TimeZone.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ruvel {

TimeZone TimeZone::current() { return TimeZone(std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createDefault())); }

// ICU keeps ownership of what getGMT returns, so the shared pointer gets a clone it may delete.
TimeZone TimeZone::utc() { return TimeZone(std::shared_ptr<const icu::TimeZone>(icu::TimeZone::getGMT()->clone())); }

std::optional<TimeZone> TimeZone::named(std::string_view id) {
    std::shared_ptr<const icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), int32_t(id.size())))));
    // ICU answers an unrecognised id with its "unknown" zone, not with null, so both are tested.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    return TimeZone(std::move(zone));
}

std::string TimeZone::id() const {
    icu::UnicodeString id;
    zone_->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

LocalTime localTime(double epochSeconds, const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.zone(), status);
    if (U_FAILURE(status)) return {};
    calendar.setTime(epochSeconds * 1000.0, status);
    auto field = [&](UCalendarDateFields which, int offset = 0) {
        // A copy of the status, so one failed field gives 0 without spoiling the next.
        UErrorCode fieldStatus = status;
        int32_t value = calendar.get(which, fieldStatus);
        return U_SUCCESS(fieldStatus) ? int(value) + offset : 0;
    };
    LocalTime local;
    local.year = field(UCAL_YEAR);
    // ICU counts months from 0, so January's 0 becomes 1.
    local.month = field(UCAL_MONTH, 1);
    local.day = field(UCAL_DATE);
    local.hour = field(UCAL_HOUR_OF_DAY);
    local.minute = field(UCAL_MINUTE);
    local.second = field(UCAL_SECOND);
    return local;
}

}  // namespace ruvel
