#include "Theme/PanelFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/DecimalText.h"

namespace ruvel::PanelFormat {

namespace {

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;
using icu::number::Precision;

// ICU falls back to its root data for a locale it does not know, so a
// failure here means its data is missing, and that is part of the library.
void check(UErrorCode status) {
    if (U_FAILURE(status)) std::abort();
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Whole milliseconds, exact in a double over the whole range: seconds plus a
// fraction near 1 as one double would round up to the next second, and so
// could show the next minute.
UDate udate(Timestamp instant) { return double(instant.milliseconds()); }

// The user's locales, fixed for the process as the C library fixes them at start.
const icu::Locale& userNumberLocale() {
    static const icu::Locale locale = userLocale(LocaleCategory::numbers, processEnvironment());
    return locale;
}

const icu::Locale& userDateLocale() {
    static const icu::Locale locale = userLocale(LocaleCategory::dates, processEnvironment());
    return locale;
}

// ICU reads the computer's zone once, at its first use, and keeps it.
const TimeZone& currentZone() {
    static const TimeZone zone = TimeZone::current();
    return zone;
}

struct NumberFormats {
    LocalizedNumberFormatter hours;
    LocalizedNumberFormatter number;
    LocalizedNumberFormatter ungrouped;
    LocalizedNumberFormatter tenths;
};

// ICU's date formats and calendars are not safe to share between threads, so
// each thread keeps its own, built on first use for each locale and zone.
struct DateFormats {
    std::string locale;
    TimeZone zone;  // held, so that no other zone takes its address
    std::unique_ptr<icu::DateFormat> day;
    std::unique_ptr<icu::DateFormat> clock;
    std::unique_ptr<icu::DateFormat> clockWithSeconds;
    std::unique_ptr<icu::DateFormat> recordedLong;
    std::unique_ptr<icu::Calendar> calendar;
};

NumberFormats& numberFormats(const icu::Locale& locale) {
    thread_local std::map<std::string, NumberFormats, std::less<>> cache;
    const std::string_view name = locale.getName();
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    NumberFormats formats{
        NumberFormatter::withLocale(locale).precision(Precision::fixedFraction(1)), NumberFormatter::withLocale(locale),
        NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_OFF),
        NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_OFF).precision(Precision::maxFraction(1))};
    return cache.emplace(std::string(name), std::move(formats)).first->second;
}

// A thread formats in very few locales and zones, mostly one of each, and
// the same zone object comes again, so the zone's name is built only when
// another object comes.
DateFormats& dateFormats(const icu::Locale& locale, const TimeZone& zone) {
    thread_local std::vector<std::unique_ptr<DateFormats>> cache;
    for (const auto& formats : cache) {
        if (formats->locale != locale.getName()) continue;
        if (&formats->zone.zone() == &zone.zone() || formats->zone.id() == zone.id()) return *formats;
    }
    return *cache.emplace_back(new DateFormats{locale.getName(), zone, {}, {}, {}, {}, {}});
}

std::unique_ptr<icu::DateFormat> inZone(icu::DateFormat* format, const TimeZone& zone) {
    if (!format) std::abort();
    format->setTimeZone(zone.zone());
    return std::unique_ptr<icu::DateFormat>(format);
}

icu::DateFormat& fromSkeleton(std::unique_ptr<icu::DateFormat>& slot, const char* skeleton, const icu::Locale& locale,
                              const TimeZone& zone) {
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        auto* format = icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), locale, status);
        check(status);
        slot = inZone(format, zone);
    }
    return *slot;
}

std::string formatted(icu::DateFormat& format, Timestamp instant) {
    icu::UnicodeString text;
    format.format(udate(instant), text);
    return utf8(text);
}

// The day of an instant on the locale's calendar in the zone, as a Julian day
// number, which counts days alike in every calendar.
std::int32_t julianDay(DateFormats& formats, Timestamp instant, const icu::Locale& locale, const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    if (!formats.calendar) {
        formats.calendar.reset(icu::Calendar::createInstance(zone.zone(), locale, status));
        check(status);
    }
    formats.calendar->setTime(udate(instant), status);
    const std::int32_t day = formats.calendar->get(UCAL_JULIAN_DAY, status);
    return U_SUCCESS(status) ? day : 0;
}

std::string text(const icu::number::FormattedNumber& formatted) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = formatted.toString(status);
    check(status);
    return utf8(out);
}

// The number the whole text writes in the locale, blanks at its ends aside;
// none when a group separator or anything else is left over.
std::optional<icu::Formattable> parseNumber(std::string_view text, const icu::Locale& locale, bool integerOnly) {
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))).trim();
    if (input.isEmpty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    check(status);
    // Without grouping the parse stops at a group separator, which then leaves text over.
    format->setGroupingUsed(false);
    format->setParseIntegerOnly(integerOnly);
    format->setLenient(false);
    icu::Formattable parsed;
    icu::ParsePosition position(0);
    format->parse(input, parsed, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return parsed;
}

// The part of a POSIX locale name that names the language and region.
std::string_view withoutCodeset(std::string_view name) { return name.substr(0, name.find_first_of(".@")); }

}  // namespace

icu::Locale userLocale(LocaleCategory category, const Environment& environment) {
    const std::array<std::string_view, 3> names{"LC_ALL",
                                                category == LocaleCategory::numbers ? "LC_NUMERIC" : "LC_TIME", "LANG"};
    std::string name;
    for (std::string_view variable : names) {
        if (auto value = environmentValue(environment, variable)) {
            name = std::string(withoutCodeset(*value));
            break;
        }
    }
    if (name.empty() || name == "C" || name == "POSIX") return icu::Locale("en_US_POSIX");
    return icu::Locale(name.c_str());
}

std::string hours(double value) { return hours(value, userNumberLocale()); }

std::string hours(double value, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    return text(numberFormats(locale).hours.formatDouble(value, status));
}

std::string number(std::uint64_t value) { return number(value, userNumberLocale()); }

std::string number(std::uint64_t value, const icu::Locale& locale) {
    // Through the decimal text: ICU's int64 path reads values from 2^63 as negative.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    UErrorCode status = U_ZERO_ERROR;
    return text(numberFormats(locale).number.formatDecimal(icu::StringPiece(digits, int32_t(end - digits)), status));
}

std::string wholeNumber(std::int64_t value) { return wholeNumber(value, userNumberLocale()); }

std::string wholeNumber(std::int64_t value, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    return text(numberFormats(locale).ungrouped.formatInt(value, status));
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    return parseWholeNumber(text, userNumberLocale());
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text, const icu::Locale& locale) {
    std::optional<icu::Formattable> parsed = parseNumber(text, locale, true);
    if (!parsed) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const std::int64_t value = parsed->getInt64(status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

std::string tenths(double value, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    return text(numberFormats(locale).tenths.formatDouble(value, status));
}

std::optional<double> parseTenths(std::string_view text, const icu::Locale& locale) {
    std::optional<icu::Formattable> parsed = parseNumber(text, locale, false);
    if (!parsed) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = parsed->getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
    return std::round(value * 10) / 10;
}

std::optional<std::string> balance(const std::optional<BalanceInfo>& info) { return balance(info, userNumberLocale()); }

std::optional<std::string> balance(const std::optional<BalanceInfo>& info, const icu::Locale& locale) {
    if (!info) return std::nullopt;
    if (info->creditsUsed && info->creditsLimit && *info->creditsLimit != 0) {
        const std::uint64_t used = *info->creditsUsed;
        const std::uint64_t limit = *info->creditsLimit;
        return number(used > limit ? 0 : limit - used, locale) + " credits";
    }
    return "about " + hours(info->hours, locale) + " hours";
}

std::string day(Timestamp instant) { return day(instant, userDateLocale(), currentZone()); }

std::string day(Timestamp instant, const icu::Locale& locale, const TimeZone& zone) {
    return formatted(fromSkeleton(dateFormats(locale, zone).day, "dMMM", locale, zone), instant);
}

std::string lastSync(Timestamp sync, Timestamp now) { return lastSync(sync, now, userDateLocale(), currentZone()); }

std::string lastSync(Timestamp sync, Timestamp now, const icu::Locale& locale, const TimeZone& zone) {
    DateFormats& formats = dateFormats(locale, zone);
    if (!formats.clock)
        formats.clock = inZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale), zone);
    const std::string clock = formatted(*formats.clock, sync);
    const std::int32_t syncDay = julianDay(formats, sync, locale, zone);
    const std::int32_t today = julianDay(formats, now, locale, zone);
    if (syncDay == today) return "today " + clock;
    if (syncDay == today - 1) return "yesterday " + clock;
    return day(sync, locale, zone) + " " + clock;
}

std::string timeOfDay(Timestamp instant) { return timeOfDay(instant, userDateLocale(), currentZone()); }

std::string timeOfDay(Timestamp instant, const icu::Locale& locale, const TimeZone& zone) {
    DateFormats& formats = dateFormats(locale, zone);
    if (!formats.clockWithSeconds) {
        formats.clockWithSeconds = inZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale), zone);
    }
    return formatted(*formats.clockWithSeconds, instant);
}

std::string outcome(int code) {
    switch (code) {
    case 0: return "ok";
    case 1: return "ended with an error";
    case 2: return "not logged in";
    case 3: return "Plaud unreachable";
    case 4: return "some recordings failed";
    case 5: return "another sync was running";
    case 6: return "transcription incomplete";
    default: return "exit code " + std::to_string(code);
    }
}

std::string recorded(Timestamp instant) { return recorded(instant, currentZone()); }

std::string recorded(Timestamp instant, const TimeZone& zone) {
    const LocalTime local = localTime(double(instant.seconds()), zone);
    return std::to_string(local.year) + "-" + twoDigits(local.month) + "-" + twoDigits(local.day) + " " +
           twoDigits(local.hour) + ":" + twoDigits(local.minute);
}

std::string recordedLong(Timestamp instant) { return recordedLong(instant, userDateLocale(), currentZone()); }

std::string recordedLong(Timestamp instant, const icu::Locale& locale, const TimeZone& zone) {
    return formatted(fromSkeleton(dateFormats(locale, zone).recordedLong, "dMMMyjm", locale, zone), instant);
}

std::string duration(std::uint64_t milliseconds) {
    if (milliseconds >= 1 && milliseconds < 60'000) return "<1 min";
    const std::uint64_t minutes = milliseconds / 60'000;
    if (milliseconds < 3'600'000) return std::to_string(minutes) + " min";
    return std::to_string(milliseconds / 3'600'000) + " h " + twoDigits(std::int64_t(minutes % 60)) + " min";
}

}  // namespace ruvel::PanelFormat
