#pragma once
// The one place where the user interface turns numbers, instants and exit
// codes into text. `hours`, `number`, `balance`, `day`, `lastSync` and
// `recordedLong` follow the user's locale (of numbers or of dates, as POSIX
// resolves it from the environment), that locale's calendar and the
// computer's time zone; `recorded`, `duration` and `outcome` are ASCII
// whatever the locale. Each locale-dependent function has an overload taking
// the locale and the zone. Pure and callable from any thread: each thread
// builds its ICU formatters once per locale and zone and keeps them. Nothing
// here fails; a locale ICU does not know formats as its root locale does.

#include <unicode/locid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Environment.h"
#include "Status/BalanceInfo.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel::PanelFormat {

enum class LocaleCategory { numbers, dates };

// The locale of a category of texts: the first of LC_ALL, LC_NUMERIC or
// LC_TIME, and LANG that is set and not empty, without its codeset and
// modifier ("de_DE.UTF-8" is "de_DE"); "C", "POSIX" or none is ICU's
// "en_US_POSIX".
icu::Locale userLocale(LocaleCategory category, const Environment& environment);

// One fraction digit, rounded half to even on the decimal value, grouped as
// the locale groups: 2.46 is "2.5", 2345.67 is "2,345.7" in en_US.
std::string hours(double value);
std::string hours(double value, const icu::Locale& locale);

// A grouped whole number: "87,655" in en_US.
std::string number(std::uint64_t value);
std::string number(std::uint64_t value, const icu::Locale& locale);

// A count of credits, grouped: "1 credit", "87,655 credits".
std::string credits(std::uint64_t value, const icu::Locale& locale);

// A signed whole number without grouping, as a number field shows it: "1000" in en_US.
std::string wholeNumber(std::int64_t value);
std::string wholeNumber(std::int64_t value, const icu::Locale& locale);

// The whole number the text writes in the locale's digits and signs, blanks
// at its ends aside; none for anything else, a group separator, a fraction or
// a number beyond 64 bits included.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);
std::optional<std::int64_t> parseWholeNumber(std::string_view text, const icu::Locale& locale);

// A number with at most one fraction digit, without grouping, as the hours
// field of the settings shows it: "2.5", "3" in en_US.
std::string tenths(double value, const icu::Locale& locale);
// The number the text writes as parseWholeNumber reads one, a fraction
// allowed, rounded to one fraction digit; none for anything else.
std::optional<double> parseTenths(std::string_view text, const icu::Locale& locale);

// The credits left (`credits`, "1,200 credits") when both counts are known and the limit
// is not 0, never below 0; otherwise "about 2.5 hours". Nothing without a balance.
std::optional<std::string> balance(const std::optional<BalanceInfo>& info);
std::optional<std::string> balance(const std::optional<BalanceInfo>& info, const icu::Locale& locale);

// Day of the month and abbreviated month, in the locale's order: "7 Mar", "Mar 7".
std::string day(Timestamp instant);
std::string day(Timestamp instant, const icu::Locale& locale, const TimeZone& zone);

// The short time of day after "today ", "yesterday " or `day`, by calendar days in the zone.
std::string lastSync(Timestamp sync, Timestamp now);
std::string lastSync(Timestamp sync, Timestamp now, const icu::Locale& locale, const TimeZone& zone);

// The time of day with seconds, in the locale's medium style: "10:15:02 AM" in en_US.
std::string timeOfDay(Timestamp instant);
std::string timeOfDay(Timestamp instant, const icu::Locale& locale, const TimeZone& zone);

// "ok", "not logged in", … for the program's exit codes; "exit code 7" for any other.
std::string outcome(int code);

// "2025-03-07 09:05" on the Gregorian calendar in the zone, seconds dropped.
std::string recorded(Timestamp instant);
std::string recorded(Timestamp instant, const TimeZone& zone);

// Day, abbreviated month, year, hour and minute as the locale writes them: "7 Mar 2025, 09:05".
std::string recordedLong(Timestamp instant);
std::string recordedLong(Timestamp instant, const icu::Locale& locale, const TimeZone& zone);

// "<1 min", "59 min", "1 h 05 min", always rounded down; 0 is "0 min".
std::string duration(std::uint64_t milliseconds);

}  // namespace ruvel::PanelFormat
