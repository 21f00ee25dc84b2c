#include "Theme/PanelFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/decimfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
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

// A date format in the zone, with a copy of its calendar to format through:
// formatting an instant directly copies the format's calendar, and its zone,
// on every call.
struct ZonedFormat {
    std::unique_ptr<icu::DateFormat> format;
    std::unique_ptr<icu::Calendar> calendar;
};

// ICU's date formats and calendars are not safe to share between threads, so
// each thread keeps its own, built on first use for each locale and zone.
struct DateFormats {
    std::string locale;
    TimeZone zone;  // held, so that no other zone takes its address
    ZonedFormat day;
    ZonedFormat clock;
    ZonedFormat clockWithSeconds;
    ZonedFormat recordedLong;
    std::unique_ptr<icu::Calendar> calendar;
    icu::UnicodeString text;  // the text of the latest call, its buffer kept for the next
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
    return *cache.emplace_back(new DateFormats{locale.getName(), zone, {}, {}, {}, {}, {}, {}});
}

// Date fields in Latin digits, as ICU writes them for a locale whose date
// numbers are Latin digits without affixes: the digits, the lowest up to the
// field's widest, padded with zeros to its narrowest. ICU's own number
// format, which goes through its general number machinery for every field,
// takes most of a date's formatting time; it still writes the rare negative
// value and parses.
class LatinDigits final : public icu::NumberFormat {
public:
    explicit LatinDigits(std::shared_ptr<const icu::NumberFormat> general) : general_(std::move(general)) {}

    LatinDigits* clone() const override { return new LatinDigits(*this); }
    UClassID getDynamicClassID() const override { return getStaticClassID(); }
    static UClassID getStaticClassID() {
        static char id = 0;
        return &id;
    }

    using icu::NumberFormat::format;
    icu::UnicodeString& format(double number, icu::UnicodeString& out, icu::FieldPosition& position) const override {
        return widthed()->format(number, out, position);
    }
    icu::UnicodeString& format(std::int32_t number, icu::UnicodeString& out,
                               icu::FieldPosition& position) const override {
        return format(std::int64_t(number), out, position);
    }
    icu::UnicodeString& format(std::int64_t number, icu::UnicodeString& out,
                               icu::FieldPosition& position) const override {
        if (number < 0) return widthed()->format(number, out, position);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        const auto count = std::int32_t(end - digits);
        const std::int32_t shown = std::min(count, getMaximumIntegerDigits());
        for (std::int32_t pad = getMinimumIntegerDigits() - shown; pad > 0; --pad) out.append(char16_t(u'0'));
        for (const char* digit = end - shown; digit != end; ++digit) out.append(char16_t(*digit));
        return out;
    }
    void parse(const icu::UnicodeString& text, icu::Formattable& result, icu::ParsePosition& position) const override {
        general_->parse(text, result, position);
    }

private:
    // ICU's own format at this field's widths.
    std::unique_ptr<icu::NumberFormat> widthed() const {
        std::unique_ptr<icu::NumberFormat> format(general_->clone());
        format->setMinimumIntegerDigits(getMinimumIntegerDigits());
        format->setMaximumIntegerDigits(getMaximumIntegerDigits());
        return format;
    }

    std::shared_ptr<const icu::NumberFormat> general_;
};

// Whether every numeric field of `format` goes through one number format
// that writes plain Latin digits.
bool writesLatinDigits(const icu::SimpleDateFormat& format) {
    const auto* numbers = dynamic_cast<const icu::DecimalFormat*>(format.getNumberFormat());
    if (!numbers) return false;
    for (const char16_t field : std::u16string_view(u"GyMdkHmsSEDFwWahKzYeugAZvcLQqVUOXxrbB")) {
        if (format.getNumberFormatForField(field) != numbers) return false;
    }
    const icu::DecimalFormatSymbols* symbols = numbers->getDecimalFormatSymbols();
    for (int digit = 0; digit < 10; ++digit) {
        if (symbols->getConstDigitSymbol(digit) != icu::UnicodeString(char16_t(u'0' + digit))) return false;
    }
    icu::UnicodeString prefix;
    icu::UnicodeString suffix;
    return numbers->getPositivePrefix(prefix).isEmpty() && numbers->getPositiveSuffix(suffix).isEmpty() &&
           !numbers->isGroupingUsed();
}

ZonedFormat inZone(icu::DateFormat* format, const TimeZone& zone) {
    if (!format) std::abort();
    ZonedFormat zoned{std::unique_ptr<icu::DateFormat>(format), nullptr};
    format->setTimeZone(zone.zone());
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format); simple && writesLatinDigits(*simple)) {
        simple->adoptNumberFormat(
            new LatinDigits(std::shared_ptr<const icu::NumberFormat>(simple->getNumberFormat()->clone())));
    }
    zoned.calendar.reset(format->getCalendar()->clone());
    if (!zoned.calendar) std::abort();
    return zoned;
}

ZonedFormat& fromSkeleton(ZonedFormat& slot, const char* skeleton, const icu::Locale& locale, const TimeZone& zone) {
    if (!slot.format) {
        UErrorCode status = U_ZERO_ERROR;
        auto* format = icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), locale, status);
        check(status);
        slot = inZone(format, zone);
    }
    return slot;
}

// As DateFormat::format of the instant, which leaves the text empty when the
// calendar cannot hold the instant.
std::string formatted(ZonedFormat& zoned, DateFormats& formats, Timestamp instant) {
    formats.text.remove();
    UErrorCode status = U_ZERO_ERROR;
    zoned.calendar->setTime(udate(instant), status);
    if (U_SUCCESS(status)) {
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        zoned.format->format(*zoned.calendar, formats.text, position);
    }
    return utf8(formats.text);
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

std::string credits(std::uint64_t value, const icu::Locale& locale) {
    return number(value, locale) + (value == 1 ? " credit" : " credits");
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
        return credits(used > limit ? 0 : limit - used, locale);
    }
    return "about " + hours(info->hours, locale) + " hours";
}

std::string day(Timestamp instant) { return day(instant, userDateLocale(), currentZone()); }

std::string day(Timestamp instant, const icu::Locale& locale, const TimeZone& zone) {
    DateFormats& formats = dateFormats(locale, zone);
    return formatted(fromSkeleton(formats.day, "dMMM", locale, zone), formats, instant);
}

std::string lastSync(Timestamp sync, Timestamp now) { return lastSync(sync, now, userDateLocale(), currentZone()); }

std::string lastSync(Timestamp sync, Timestamp now, const icu::Locale& locale, const TimeZone& zone) {
    DateFormats& formats = dateFormats(locale, zone);
    if (!formats.clock.format)
        formats.clock = inZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale), zone);
    const std::string clock = formatted(formats.clock, formats, sync);
    const std::int32_t syncDay = julianDay(formats, sync, locale, zone);
    const std::int32_t today = julianDay(formats, now, locale, zone);
    if (syncDay == today) return "today " + clock;
    if (syncDay == today - 1) return "yesterday " + clock;
    return day(sync, locale, zone) + " " + clock;
}

std::string timeOfDay(Timestamp instant) { return timeOfDay(instant, userDateLocale(), currentZone()); }

std::string timeOfDay(Timestamp instant, const icu::Locale& locale, const TimeZone& zone) {
    DateFormats& formats = dateFormats(locale, zone);
    if (!formats.clockWithSeconds.format) {
        formats.clockWithSeconds = inZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale), zone);
    }
    return formatted(formats.clockWithSeconds, formats, instant);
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
    DateFormats& formats = dateFormats(locale, zone);
    return formatted(fromSkeleton(formats.recordedLong, "dMMMyjm", locale, zone), formats, instant);
}

std::string duration(std::uint64_t milliseconds) {
    if (milliseconds >= 1 && milliseconds < 60'000) return "<1 min";
    const std::uint64_t minutes = milliseconds / 60'000;
    if (milliseconds < 3'600'000) return std::to_string(minutes) + " min";
    return std::to_string(milliseconds / 3'600'000) + " h " + twoDigits(std::int64_t(minutes % 60)) + " min";
}

}  // namespace ruvel::PanelFormat
