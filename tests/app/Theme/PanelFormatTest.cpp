/*
 * Pins down the texts that PanelFormat makes of numbers, balances, instants, durations and exit
 * codes. Most tests walk a table of cases and give the locale and the zone explicitly, so the
 * result does not depend on the computer. Instants come from wall-clock times through the local
 * helper or from RFC 3339 texts. Where a table would be too small, the dates are compared with
 * ICU's own formats over many locales, zones and instants. The last tests cover the choice of
 * locale from the environment, the defaults and use from several threads.
 */
#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Theme/PanelFormat.h"

namespace ruvel {
namespace {

namespace Format = PanelFormat;

// The three differ in what matters here: en_US has a 12-hour clock and the month first, en_GB a
// 24-hour clock and the day first, and de_DE swaps the decimal and the grouping sign.
const icu::Locale enUS("en_US");
const icu::Locale enGB("en_GB");
const icu::Locale deDE("de_DE");

// The result of the lookup is dereferenced unchecked, so the id must be one that exists.
TimeZone zone(const char* id) { return *TimeZone::named(id); }

// The instant at a wall-clock time in a zone, by ICU's own calendar (Julian
// before 1582, as the Time layer reads it back).
Timestamp local(const TimeZone& in, int year, int month, int day, int hour, int minute, int second = 0) {
    // ICU calls do nothing if the status they are given is already a failure, so it must start as
    // zero. For the same reason one check after the last call covers both.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(in.zone(), status);
    // A new calendar holds the present moment, and set leaves the milliseconds alone. Without
    // clear, the instant would carry the milliseconds of the test run.
    calendar.clear();
    // ICU counts months from 0, so March goes in as 2.
    calendar.set(year, month - 1, day, hour, minute, second);
    const UDate milliseconds = calendar.getTime(status);
    EXPECT_TRUE(U_SUCCESS(status));
    return Timestamp::fromMilliseconds(std::int64_t(milliseconds));
}

// The expected texts bear the names of the locale constants: c.text.enUS is a string, while plain
// enUS is the locale.
struct ByLocale {
    std::string enUS, enGB, deDE;
};

TEST(PanelFormat, HoursHaveOneFractionDigitRoundedHalfToEvenOnTheDecimalValue) {
    struct Case {
        double value;
        ByLocale text;
    };
    // The two ties rule out different mistakes. Rounding half up would turn 2.25 into 2.3, and
    // rounding the binary value of 0.15 would give 0.1.
    const std::vector<Case> cases{
        {2.46, {"2.5", "2.5", "2,5"}}, {3, {"3.0", "3.0", "3,0"}}, {2345.67, {"2,345.7", "2,345.7", "2.345,7"}},
        {2.25, {"2.2", "2.2", "2,2"}},  // a tie, to even
        {0.15, {"0.2", "0.2", "0,2"}},  // binary 0.1499…, decimal 0.15: a tie, to even
        {0, {"0.0", "0.0", "0,0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format::hours(c.value, enUS), c.text.enUS) << c.value;
        EXPECT_EQ(Format::hours(c.value, enGB), c.text.enGB) << c.value;
        EXPECT_EQ(Format::hours(c.value, deDE), c.text.deDE) << c.value;
    }
}

TEST(PanelFormat, NumbersAreGroupedUpToTheLargestUnsignedValue) {
    EXPECT_EQ(Format::number(87655, enUS), "87,655");
    EXPECT_EQ(Format::number(87655, enGB), "87,655");
    EXPECT_EQ(Format::number(87655, deDE), "87.655");
    EXPECT_EQ(Format::number(0, deDE), "0");
    // This value and 2^63 below lie beyond the signed 64-bit range. Passing through std::int64_t
    // would make them negative, here -1.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(Format::number(largest, enUS), "18,446,744,073,709,551,615");
    EXPECT_EQ(Format::number(largest, deDE), "18.446.744.073.709.551.615");
    EXPECT_EQ(Format::number(std::uint64_t(1) << 63, enUS), "9,223,372,036,854,775,808");
}

// The text can go into a field and be read back, so it has no grouping signs. Parsing refuses them
// too: "1.000" in German is neither 1 nor 1000.
TEST(PanelFormat, WholeNumbersAreUngroupedAndParsedWithoutGroups) {
    EXPECT_EQ(Format::wholeNumber(1000, enUS), "1000");
    EXPECT_EQ(Format::wholeNumber(-1234567, deDE), "-1234567");
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(Format::wholeNumber(largest, enUS), std::to_string(largest));

    struct Case {
        const char* text;
        // A reference is enough, as the locales live at namespace scope and outlast the table.
        const icu::Locale& locale;
        std::optional<std::int64_t> parsed;
    };
    // Blanks around a number are dropped, but blanks alone are no number, and trailing letters
    // make the whole text invalid. The last two rows sit on either side of the largest signed
    // value: one more no longer fits and gives no result, not a clamped one.
    const Case cases[] = {
        {"500", enUS, 500},
        {" 42\t", enUS, 42},
        {"-7", deDE, -7},
        {"1000", deDE, 1000},
        {"1.000", deDE, std::nullopt},
        {"1,000", enUS, std::nullopt},
        {"1,5", deDE, std::nullopt},
        {"2.5", enUS, std::nullopt},
        {"abc", enUS, std::nullopt},
        {"12abc", enUS, std::nullopt},
        {"", enUS, std::nullopt},
        {"   ", enUS, std::nullopt},
        {"9223372036854775807", enUS, largest},
        {"9223372036854775808", enUS, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format::parseWholeNumber(c.text, c.locale), c.parsed) << c.text << " in " << c.locale.getName();
    }
}

// Credits are used only if both figures are there and the limit is not 0; otherwise the hours are.
// The words stay English in each locale, and only the number follows it.
TEST(PanelFormat, BalanceIsTheCreditsLeftOrAboutTheHours) {
    auto info = [](double hours, std::optional<std::uint64_t> used, std::optional<std::uint64_t> limit) {
        BalanceInfo balance;
        balance.hours = hours;
        balance.creditsUsed = used;
        balance.creditsLimit = limit;
        return std::optional(balance);
    };
    struct Case {
        const char* name;
        std::optional<BalanceInfo> info;
        // Without a balance there is no text at all, which differs from an empty one.
        std::optional<std::string> enUS, deDE;
    };
    // 1000 used of 12345 leaves 11,345. With 120 used of 100 the answer is 0, where a plain
    // unsigned subtraction would wrap round to a huge number. Only exactly one credit takes the
    // singular, while "1.0 hours" keeps the plural.
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt, std::nullopt},
        {"credits left", info(2.5, 1000, 12345), "11,345 credits", "11.345 credits"},
        {"limit 0", info(2.46, 0, 0), "about 2.5 hours", "about 2,5 hours"},
        {"used missing", info(3, std::nullopt, 100), "about 3.0 hours", "about 3,0 hours"},
        {"limit missing", info(3, 10, std::nullopt), "about 3.0 hours", "about 3,0 hours"},
        {"used beyond the limit", info(3, 120, 100), "0 credits", "0 credits"},
        {"one credit left", info(3, 99, 100), "1 credit", "1 credit"},
        {"two credits left", info(3, 98, 100), "2 credits", "2 credits"},
        {"one hour stays plural", info(1, std::nullopt, std::nullopt), "about 1.0 hours", "about 1,0 hours"},
        {"largest", info(0, 0, std::numeric_limits<std::uint64_t>::max()), "18,446,744,073,709,551,615 credits",
         "18.446.744.073.709.551.615 credits"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format::balance(c.info, enUS), c.enUS) << c.name;
        EXPECT_EQ(Format::balance(c.info, deDE), c.deDE) << c.name;
    }
}

TEST(PanelFormat, DayIsTheDayAndMonthInTheZone) {
    const TimeZone berlin = zone("Europe/Berlin");
    const TimeZone newYork = zone("America/New_York");
    // In New York it is still 18:30 on 7 March, in Berlin already 00:30 on the 8th.
    const Timestamp lateEvening = *Timestamp::fromRFC3339("2025-03-07T23:30:00Z");  // 8 Mar in Berlin
    EXPECT_EQ(Format::day(lateEvening, enUS, newYork), "Mar 7");
    EXPECT_EQ(Format::day(lateEvening, enGB, newYork), "7 Mar");
    EXPECT_EQ(Format::day(lateEvening, enUS, berlin), "Mar 8");
    EXPECT_EQ(Format::day(lateEvening, enGB, berlin), "8 Mar");
    EXPECT_EQ(Format::day(lateEvening, deDE, berlin), "8. März");
}

// Today and yesterday are matters of the date, not of elapsed hours. One minute across midnight is
// yesterday, while 23 hours and 58 minutes within one date are today.
TEST(PanelFormat, LastSyncCountsCalendarDaysInTheZone) {
    struct Case {
        const char* zone;
        Timestamp sync, now;
        ByLocale text;
    };
    const TimeZone berlin = zone("Europe/Berlin");
    const TimeZone newYork = zone("America/New_York");
    const std::vector<Case> cases{
        {"Europe/Berlin",
         local(berlin, 2025, 3, 7, 9, 5, 59),
         local(berlin, 2025, 3, 7, 18, 0),
         {"today 9:05\u202fAM", "today 09:05", "today 09:05"}},
        {"Europe/Berlin",
         local(berlin, 2025, 3, 6, 23, 59),
         local(berlin, 2025, 3, 7, 0, 0),
         {"yesterday 11:59\u202fPM", "yesterday 23:59", "yesterday 23:59"}},
        {"Europe/Berlin",
         local(berlin, 2025, 3, 5, 23, 59),
         local(berlin, 2025, 3, 7, 0, 0),
         {"Mar 5 11:59\u202fPM", "5 Mar 23:59", "5. März 23:59"}},
        // 00:01 and 23:59 of one day, not 24 hours
        {"Europe/Berlin",
         local(berlin, 2025, 3, 7, 0, 1),
         local(berlin, 2025, 3, 7, 23, 59),
         {"today 12:01\u202fAM", "today 00:01", "today 00:01"}},
        // the days of 23 and of 25 hours
        {"Europe/Berlin",
         local(berlin, 2025, 3, 30, 0, 1),
         local(berlin, 2025, 3, 30, 23, 59),
         {"today 12:01\u202fAM", "today 00:01", "today 00:01"}},
        {"Europe/Berlin",
         local(berlin, 2025, 3, 29, 0, 1),
         local(berlin, 2025, 3, 30, 23, 59),
         {"yesterday 12:01\u202fAM", "yesterday 00:01", "yesterday 00:01"}},
        {"Europe/Berlin",
         local(berlin, 2025, 10, 26, 0, 1),
         local(berlin, 2025, 10, 26, 23, 59),
         {"today 12:01\u202fAM", "today 00:01", "today 00:01"}},
        {"Europe/Berlin",
         local(berlin, 2025, 10, 25, 23, 59),
         local(berlin, 2025, 10, 27, 0, 0),
         {"Oct 25 11:59\u202fPM", "25 Oct 23:59", "25. Okt. 23:59"}},
        {"America/New_York",
         local(newYork, 2025, 3, 9, 0, 1),
         local(newYork, 2025, 3, 9, 23, 59),
         {"today 12:01\u202fAM", "today 00:01", "today 00:01"}},
        {"America/New_York",
         local(newYork, 2025, 3, 8, 0, 1),
         local(newYork, 2025, 3, 9, 23, 59),
         {"yesterday 12:01\u202fAM", "yesterday 00:01", "yesterday 00:01"}},
        {"America/New_York",
         local(newYork, 2025, 11, 1, 23, 59),
         local(newYork, 2025, 11, 3, 0, 0),
         {"Nov 1 11:59\u202fPM", "1 Nov 23:59", "1. Nov. 23:59"}},
        {"America/New_York",
         local(newYork, 2025, 11, 2, 0, 1),
         local(newYork, 2025, 11, 2, 23, 59),
         {"today 12:01\u202fAM", "today 00:01", "today 00:01"}},
        // across the turn of the year
        {"America/New_York",
         local(newYork, 2024, 12, 31, 22, 0),
         local(newYork, 2025, 1, 1, 1, 0),
         {"yesterday 10:00\u202fPM", "yesterday 22:00", "yesterday 22:00"}},
    };
    for (const auto& c : cases) {
        const TimeZone in = zone(c.zone);
        // The zone and the instant name the row in a failure, since several rows expect the same
        // text.
        const std::string where = std::string(c.zone) + " " + c.sync.rfc3339();
        EXPECT_EQ(Format::lastSync(c.sync, c.now, enUS, in), c.text.enUS) << where;
        EXPECT_EQ(Format::lastSync(c.sync, c.now, enGB, in), c.text.enGB) << where;
        EXPECT_EQ(Format::lastSync(c.sync, c.now, deDE, in), c.text.deDE) << where;
    }
}

TEST(PanelFormat, RecordedLongHasTheYearAndTheLocalesClock) {
    const TimeZone berlin = zone("Europe/Berlin");
    // The 59 seconds are dropped, not rounded up to 21:06. The instant is 20:05 UTC, hence 15:05
    // in New York.
    const Timestamp instant = local(berlin, 2025, 3, 7, 21, 5, 59);
    EXPECT_EQ(Format::recordedLong(instant, enUS, berlin), "Mar 7, 2025, 9:05\u202fPM");
    EXPECT_EQ(Format::recordedLong(instant, enGB, berlin), "7 Mar 2025, 21:05");
    EXPECT_EQ(Format::recordedLong(instant, deDE, berlin), "7. März 2025, 21:05");
    EXPECT_EQ(Format::recordedLong(instant, enGB, zone("America/New_York")), "7 Mar 2025, 15:05");
}

// The formats keep their calendars and write Latin digits themselves where
// the locale has them; the texts stay ICU's own, in locales of every kind of
// digits, calendar and numbering override, for instants far apart and in
// any order.
TEST(PanelFormat, DatesAreTheTextsOfICUsOwnFormats) {
    // Takes ownership of the format, which ICU's factory functions return as a raw pointer. The
    // zone is copied into it, so the format does not depend on the argument's lifetime.
    const auto inZone = [](icu::DateFormat* made, const TimeZone& in) {
        std::unique_ptr<icu::DateFormat> format(made);
        format->setTimeZone(in.zone());
        return format;
    };
    // A skeleton names only the fields; ICU picks their order and punctuation for the locale. The
    // letter j stands for the hour in the locale's own 12 or 24-hour clock.
    const auto skeleton = [](const char* pattern, const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        return icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(pattern), locale, status);
    };
    // ICU's own way, through a copy of the format's calendar for each instant.
    const auto icuText = [](const icu::DateFormat& format, Timestamp instant) {
        icu::UnicodeString text;
        // As a double the instant is taken as a UDate, milliseconds since 1970.
        format.format(double(instant.milliseconds()), text);
        std::string out;
        // The call returns a reference to out, but the lambda's return type is a plain string, so
        // the caller gets a copy and not a dangling reference.
        return text.toUTF8String(out);
    };
    // Some have digits of their own, such as bn_BD and my_MM. Others count years differently by
    // default, such as th_TH and fa_IR, and the keywords after @ choose a calendar or digits
    // explicitly.
    const char* locales[] = {"en_US",
                             "en_GB",
                             "de_DE",
                             "fr_FR",
                             "sv_SE",
                             "fi_FI",
                             "ja_JP",
                             "ko_KR",
                             "zh_CN",
                             "he_IL",
                             "ar_EG",
                             "ar_MA",
                             "fa_IR",
                             "hi_IN",
                             "bn_BD",
                             "my_MM",
                             "th_TH",
                             "th_TH@numbers=thai",
                             "ja_JP@calendar=japanese",
                             "zh_TW@calendar=roc",
                             "zh@calendar=chinese",
                             "he_IL@calendar=hebrew",
                             "en_US_POSIX"};
    // Berlin and New York change their clocks on different dates. Kolkata is half an hour off the
    // full hour, so there the minutes shift too.
    const TimeZone zones[] = {zone("Europe/Berlin"), zone("America/New_York"), zone("Asia/Kolkata")};
    // The list is deliberately out of order and starts with the extremes, so a calendar kept from
    // one call has to jump far for the next. One of the instants lies a nanosecond before 1970,
    // where rounding towards zero would land on the wrong day in UTC.
    std::vector<Timestamp> instants{Timestamp(std::numeric_limits<std::int64_t>::min(), 0),
                                    Timestamp(-62'135'596'800, 0),
                                    Timestamp(-1, 999'999'999),
                                    Timestamp(0, 0),
                                    Timestamp(std::numeric_limits<std::int64_t>::max(), 0),
                                    Timestamp::highest()};
    // Every hour of the day and day of the month turns up between 1900 and 2100.
    for (std::int64_t seconds = -2'208'988'800; seconds < 4'102'444'800; seconds += 86'400 * 367 + 3'600 * 5 + 60 * 7) {
        // The step of 367 days, 5 hours and 7 minutes moves the date, the hour and the minute each
        // time, which gives 199 instants over the two centuries.
        instants.emplace_back(seconds, 0);
    }
    for (const char* name : locales) {
        const icu::Locale locale(name);
        for (const TimeZone& in : zones) {
            // ICU's formats are made once for each locale and zone and reused for all instants.
            const auto recordedLong = inZone(skeleton("dMMMyjm", locale), in);
            const auto day = inZone(skeleton("dMMM", locale), in);
            // The medium style is the one timeOfDay has to match.
            const auto clock = inZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale), in);
            for (const Timestamp instant : instants) {
                const std::string where = std::string(name) + " " + in.id() + " " + std::to_string(instant.seconds());
                EXPECT_EQ(Format::recordedLong(instant, locale, in), icuText(*recordedLong, instant)) << where;
                EXPECT_EQ(Format::day(instant, locale, in), icuText(*day, instant)) << where;
                EXPECT_EQ(Format::timeOfDay(instant, locale, in), icuText(*clock, instant)) << where;
            }
        }
    }
}

TEST(PanelFormat, OutcomeNamesTheProgramsExitCodes) {
    // Codes 0 to 6 have words of their own. Any other number, negative ones included, is shown as
    // it is.
    const std::vector<std::pair<int, std::string>> cases{
        {0, "ok"},
        {1, "ended with an error"},
        {2, "not logged in"},
        {3, "Plaud unreachable"},
        {4, "some recordings failed"},
        {5, "another sync was running"},
        {6, "transcription incomplete"},
        {7, "exit code 7"},
        {-1, "exit code -1"},
        {std::numeric_limits<int>::min(), "exit code -2147483648"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(Format::outcome(code), text) << code;
}

// There is no locale parameter: the order and the digits are fixed. Month, day, hour and minute
// have two digits, but the year is not padded, so year 1 gives "1-01-01".
TEST(PanelFormat, RecordedIsTheLocalDateAndTimeInAsciiDigits) {
    struct Case {
        const char* zone;
        int year, month, day, hour, minute, second;
        const char* text;
    };
    const std::vector<Case> cases{
        {"Europe/Berlin", 2026, 1, 1, 0, 0, 30, "2026-01-01 00:00"},
        {"America/New_York", 2026, 1, 1, 0, 0, 30, "2026-01-01 00:00"},
        {"Europe/Berlin", 1, 1, 1, 0, 0, 0, "1-01-01 00:00"},
        {"Europe/Berlin", 2025, 3, 7, 9, 5, 59, "2025-03-07 09:05"},
        {"America/New_York", 2025, 12, 31, 23, 59, 59, "2025-12-31 23:59"},
    };
    for (const auto& c : cases) {
        const TimeZone in = zone(c.zone);
        // The fields go into an instant and come back out in the same zone, so the text must
        // repeat them without the seconds. For year 1 this works only if both directions use the
        // same calendar.
        EXPECT_EQ(Format::recorded(local(in, c.year, c.month, c.day, c.hour, c.minute, c.second), in), c.text)
            << c.zone;
    }
    // The last nanosecond of a minute stays in it: no rounding through a double of seconds.
    const TimeZone berlin = zone("Europe/Berlin");
    // Near 1.7 billion seconds, neighbouring doubles are about 0.0000002 apart. The fraction
    // .999999999 would therefore become the next full second, and the text would say 09:06.
    const Timestamp lastNanosecond(local(berlin, 2025, 3, 7, 9, 5, 59).seconds(), 999'999'999);
    EXPECT_EQ(Format::recorded(lastNanosecond, berlin), "2025-03-07 09:05");
    EXPECT_EQ(Format::recordedLong(lastNanosecond, enGB, berlin), "7 Mar 2025, 09:05");
    // The highest timestamp is the last moment of year 9999. In UTC no offset can push it into the
    // next year.
    EXPECT_EQ(Format::recorded(Timestamp::highest(), zone("UTC")), "9999-12-31 23:59");
    // The same instant in another zone.
    EXPECT_EQ(Format::recorded(local(zone("Europe/Berlin"), 2025, 3, 7, 9, 5), zone("America/New_York")),
              "2025-03-07 03:05");
}

TEST(PanelFormat, DurationRoundsDownToMinutesOrHoursAndMinutes) {
    // Exactly 0 is told apart from a short recording: 1 ms already gives "<1 min". From 3,600,000
    // ms on, the minutes take two digits and the rest is cut off, so 3,659,999 ms is still "1 h 00
    // min". The largest value shows that nothing is added before dividing, which would overflow.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0 min"},
        {1, "<1 min"},
        {59'999, "<1 min"},
        {60'000, "1 min"},
        {3'599'999, "59 min"},
        {3'600'000, "1 h 00 min"},
        {3'659'999, "1 h 00 min"},
        {3'660'000, "1 h 01 min"},
        {45'000'000, "12 h 30 min"},
        {std::numeric_limits<std::uint64_t>::max(), "5124095576030 h 25 min"},
    };
    for (const auto& [milliseconds, text] : cases) EXPECT_EQ(Format::duration(milliseconds), text) << milliseconds;
}

TEST(PanelFormat, InstantsAtTheEndsOfTheRangeGiveATextInEveryFunction) {
    const TimeZone berlin = zone("Europe/Berlin");
    // These seconds do not fit into 64 bits once multiplied by 1000. The exact texts are left
    // open; what counts is that each function returns one.
    for (std::int64_t seconds : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const Timestamp instant(seconds, 0);
        EXPECT_FALSE(Format::day(instant, enUS, berlin).empty());
        EXPECT_FALSE(Format::recordedLong(instant, deDE, berlin).empty());
        // The extreme instant is tried on both sides, so the distance in days is huge in either
        // direction.
        EXPECT_FALSE(Format::lastSync(instant, Timestamp(0, 0), enGB, berlin).empty());
        EXPECT_FALSE(Format::lastSync(Timestamp(0, 0), instant, enGB, berlin).empty());
        EXPECT_FALSE(Format::recorded(instant, berlin).empty());
    }
    // Not a number and infinity have no decimal digits to round, and the largest double has 309
    // digits before the point.
    EXPECT_FALSE(Format::hours(std::numeric_limits<double>::quiet_NaN(), enUS).empty());
    EXPECT_FALSE(Format::hours(std::numeric_limits<double>::infinity(), enUS).empty());
    EXPECT_FALSE(Format::hours(std::numeric_limits<double>::max(), deDE).empty());
}

// For each category LC_ALL comes first, then the category's own variable, then LANG. An empty
// value is passed over like a missing one.
TEST(PanelFormat, UserLocaleResolvesEachCategoryAsPosixDoes) {
    using Format::LocaleCategory;
    struct Case {
        const char* name;
        Environment environment;
        const char* numbers;
        const char* dates;
    };
    // The encoding after the dot and the modifier after @ are cut off before ICU sees the name. C,
    // POSIX and an empty environment all end at en_US_POSIX.
    const std::vector<Case> cases{
        {"LANG alone", {{"LANG", "de_DE.UTF-8"}}, "de_DE", "de_DE"},
        {"LC_ALL over all",
         {{"LC_ALL", "en_GB.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR"}, {"LANG", "de_DE"}},
         "en_GB",
         "en_GB"},
        {"each category its own",
         {{"LC_NUMERIC", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR.ISO-8859-1"}, {"LANG", "en_US.UTF-8"}},
         "de_DE",
         "fr_FR"},
        {"empty values count as unset", {{"LC_ALL", ""}, {"LC_TIME", ""}, {"LANG", "en_GB.UTF-8"}}, "en_GB", "en_GB"},
        {"a modifier", {{"LANG", "de_DE.UTF-8@euro"}}, "de_DE", "de_DE"},
        {"nothing set", {}, "en_US_POSIX", "en_US_POSIX"},
        {"C", {{"LANG", "C.UTF-8"}}, "en_US_POSIX", "en_US_POSIX"},
        {"POSIX", {{"LC_ALL", "POSIX"}}, "en_US_POSIX", "en_US_POSIX"},
    };
    for (const auto& c : cases) {
        // getName returns a C string inside the locale, so the texts are compared and not the
        // pointers. The temporary locale lives until the comparison is done.
        EXPECT_STREQ(Format::userLocale(LocaleCategory::numbers, c.environment).getName(), c.numbers) << c.name;
        EXPECT_STREQ(Format::userLocale(LocaleCategory::dates, c.environment).getName(), c.dates) << c.name;
    }
}

// The expected texts depend on the computer, so none is written out. Each short form must equal
// the long form given the same locale and zone. Numbers and dates are looked up separately,
// because the environment may set them to different locales.
TEST(PanelFormat, WithoutALocaleTheTextsFollowTheEnvironmentAndTheComputersZone) {
    const Environment environment = processEnvironment();
    const icu::Locale numbers = Format::userLocale(Format::LocaleCategory::numbers, environment);
    const icu::Locale dates = Format::userLocale(Format::LocaleCategory::dates, environment);
    const TimeZone here = TimeZone::current();
    const Timestamp instant = *Timestamp::fromRFC3339("2025-03-07T09:05:00Z");
    const Timestamp now = *Timestamp::fromRFC3339("2025-03-08T12:00:00Z");
    EXPECT_EQ(Format::hours(2345.67), Format::hours(2345.67, numbers));
    EXPECT_EQ(Format::number(87655), Format::number(87655, numbers));
    EXPECT_EQ(Format::day(instant), Format::day(instant, dates, here));
    EXPECT_EQ(Format::lastSync(instant, now), Format::lastSync(instant, now, dates, here));
    // This one takes only a zone, as its text is the same in every locale.
    EXPECT_EQ(Format::recorded(instant), Format::recorded(instant, here));
    EXPECT_EQ(Format::recordedLong(instant), Format::recordedLong(instant, dates, here));
}

TEST(PanelFormat, EveryThreadGetsTheSameTexts) {
    const TimeZone berlin = zone("Europe/Berlin");
    const Timestamp instant = local(berlin, 2025, 3, 7, 9, 5);
    // The calls mix locales and kinds of text, so formats kept between calls are switched all the
    // time. The lambda only reads what it captures, so the threads can share it.
    auto texts = [&] {
        return std::vector<std::string>{Format::day(instant, deDE, berlin), Format::recordedLong(instant, enUS, berlin),
                                        Format::lastSync(instant, instant, enGB, berlin), Format::hours(2345.67, deDE),
                                        Format::number(87655, enUS)};
    };
    // Computed before any thread starts, as the measure for all of them.
    const std::vector<std::string> expected = texts();
    // Sized in advance, so the references given to the threads stay valid.
    std::vector<std::vector<std::string>> seen(4);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all of them.
        // Only then may the results be read.
        std::vector<std::jthread> threads;
        for (auto& each : seen) {
            // Capturing each by reference binds to the element of seen and not to the loop
            // variable, so it outlives the iteration. Every thread writes only to its own element,
            // and no lock is needed.
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) each = texts();
            });
        }
    }
    for (const auto& each : seen) EXPECT_EQ(each, expected);
}

}  // namespace
}  // namespace ruvel
