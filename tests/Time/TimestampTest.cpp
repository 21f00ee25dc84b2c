/*
 * Pins down the Timestamp value type: how it normalises and clamps, converts to and from
 * milliseconds and floating-point dates, formats and parses RFC 3339 text, does arithmetic, and
 * travels through JSON. The rule underneath is a floored pair: seconds may be negative, while
 * nanoseconds count forward from them and stay between 0 and 999'999'999. Values outside the
 * supported range end at its edges instead of wrapping, whereas malformed text is refused. The
 * last test covers WallClock, which hands out such timestamps either fixed or from the system.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "JSON/SerdeJSON.h"
#include "Time/Timestamp.h"
#include "Time/WallClock.h"

namespace ruvel {

// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// Timestamp itself. Moved into the unnamed namespace below, it would no longer be found and
// failure messages would lose the readable text.
void PrintTo(const Timestamp& t, std::ostream* out) { *out << t.rfc3339(); }

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Nanoseconds outside one second are carried with floor division: 5 s and -2'500'000'000 ns make
// 2.5 s, stored as 2 and 500'000'000. Clamping sets both parts, so the top edge ends in
// 999'999'999 and the bottom edge in 0. The kMin and kMax rows would overflow 64 bits if the carry
// were simply added.
TEST(Timestamp, NormalisesAndClamps) {
    struct Case {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::int64_t wantSeconds;
        std::int32_t wantNanos;
    };
    const Case cases[] = {
        {0, -1, -1, 999'999'999},
        {5, 2'500'000'000, 7, 500'000'000},
        {5, -2'500'000'000, 2, 500'000'000},
        {Timestamp::highestSeconds + 1, 0, Timestamp::highestSeconds, 999'999'999},
        {Timestamp::highestSeconds, 1'000'000'000, Timestamp::highestSeconds, 999'999'999},
        {Timestamp::lowestSeconds - 1, 999'999'999, Timestamp::lowestSeconds, 0},
        {Timestamp::lowestSeconds, -1, Timestamp::lowestSeconds, 0},
        {kMax, kMax, Timestamp::highestSeconds, 999'999'999},
        {kMin, kMin, Timestamp::lowestSeconds, 0},
        {kMin, -1, Timestamp::lowestSeconds, 0},
        {kMax, -1, Timestamp::highestSeconds, 999'999'999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s " << c.nanoseconds << " ns");
        Timestamp t(c.seconds, c.nanoseconds);
        EXPECT_EQ(t.seconds(), c.wantSeconds);
        EXPECT_EQ(t.nanoseconds(), c.wantNanos);
    }
}

// Both directions round toward the past. -1 ms becomes second -1 plus 999 ms, and (-1,
// 999'500'000), half a millisecond before the epoch, reads back as -1 rather than 0.
TEST(Timestamp, FromMilliseconds) {
    EXPECT_EQ(Timestamp::fromMilliseconds(-1), Timestamp(-1, 999'000'000));
    EXPECT_EQ(Timestamp::fromMilliseconds(1'700'000'000'123), Timestamp(1'700'000'000, 123'000'000));
    EXPECT_EQ(Timestamp::fromMilliseconds(kMax), Timestamp::highest());
    EXPECT_EQ(Timestamp::fromMilliseconds(kMin), Timestamp::lowest());
    EXPECT_EQ(Timestamp(-1, 999'500'000).milliseconds(), -1);
    EXPECT_EQ(Timestamp(1, 1'999'999).milliseconds(), 1001);
}

// There are two ways to reach the top. 1e15 s is 1e18 ms, which fits 64 bits and is then clamped
// to highest(); 1e16 s is 1e19 ms, which does not fit and gives the highest second with 0 ns. NaN
// takes the second way as well. Ordinary values are floored, so -0.0005 s becomes -1 ms.
TEST(Timestamp, FromDateFloorsToMillisecondsAndClampsWhatDoesNotFit) {
    using Date = Timestamp::Date;
    using Seconds = std::chrono::duration<double>;
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(1.2345))), Timestamp(1, 234'000'000));
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(-0.0005))), Timestamp(-1, 999'000'000));
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(1e300))), Timestamp(Timestamp::highestSeconds, 0));
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(std::nan("")))), Timestamp(Timestamp::highestSeconds, 0));
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(-1e300))), Timestamp::lowest());
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(1e15))), Timestamp::highest());
    EXPECT_EQ(Timestamp::fromDate(Date(Seconds(1e16))), Timestamp(Timestamp::highestSeconds, 0));
    EXPECT_DOUBLE_EQ(Timestamp(1, 500'000'000).date().time_since_epoch().count(), 1.5);
}

TEST(Timestamp, FormatsRFC3339) {
    struct Case {
        Timestamp t;
        const char* text;
    };
    // The fraction loses its trailing zeros and disappears when it is zero: 120'000'000 ns prints
    // as .12 and 1'000 ns as .000001. Years before 0000 get a sign and six digits, as the last row
    // shows one second before year 0.
    const Case cases[] = {
        {Timestamp::unixEpoch(), "1970-01-01T00:00:00Z"},
        {Timestamp(-1, 0), "1969-12-31T23:59:59Z"},
        {Timestamp(0, -1), "1969-12-31T23:59:59.999999999Z"},
        {Timestamp(1'700'000'000, 120'000'000), "2023-11-14T22:13:20.12Z"},
        {Timestamp(0, 500'000'000), "1970-01-01T00:00:00.5Z"},
        {Timestamp(0, 1'000), "1970-01-01T00:00:00.000001Z"},
        {Timestamp(951'782'400, 0), "2000-02-29T00:00:00Z"},
        {Timestamp::highest(), "9999-12-31T23:59:59.999999999Z"},
        {Timestamp::lowest(), "-009999-01-01T00:00:00Z"},
        {Timestamp(-62'167'219'200, 0), "0000-01-01T00:00:00Z"},
        {Timestamp(-62'167'219'201, 0), "-000001-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.t.rfc3339(), c.text);
        EXPECT_EQ(c.t.description(), c.text);
    }
}

// Timestamp::lowest() is left out because its text, with a signed six-digit year, is one the
// parser refuses.
TEST(Timestamp, ParsesWhatItFormats) {
    for (Timestamp t : {Timestamp(0, 0), Timestamp(0, -1), Timestamp(1'700'000'000, 120'000'000), Timestamp::highest(),
                        Timestamp(-62'167'219'200, 1), Timestamp(4'107'542'400, 7)}) {
        EXPECT_EQ(Timestamp::fromRFC3339(t.rfc3339()), t) << t.rfc3339();
    }
}

TEST(Timestamp, ParsesAcceptedForms) {
    const auto may1 = Timestamp(1'714'550'400, 0);
    struct Case {
        const char* text;
        Timestamp want;
    };
    // An offset is subtracted to reach UTC: 10:00 at +02:00 and 02:30 at -05:30 are both 08:00.
    // Second 60 is read as 59 with its fraction kept. In the last two rows the offset moves the
    // time across an edge: the first would pass the highest timestamp and is clamped, the second
    // lands an hour before year 0, at -62'167'219'200 - 3'600, and is kept.
    const Case cases[] = {
        {"2024-05-01T08:00:00Z", may1},
        {"2024-05-01 10:00:00+02:00", may1},
        {"2024-05-01t08:00:00z", may1},
        {"2024-05-01T08:00:00,000Z", may1},
        {"2024-05-01T10:00:00+0200", may1},
        {"2024-05-01T10:00:00+02", may1},
        {"2024-05-01T02:30:00-05:30", may1},
        {"2024-05-01T08:00:00.5Z", Timestamp(1'714'550'400, 500'000'000)},
        {"2024-05-01T08:00:00.123456789Z", Timestamp(1'714'550'400, 123'456'789)},
        {"2024-02-29T12:00:00Z", Timestamp(1'709'208'000, 0)},
        {"2000-02-29T00:00:00Z", Timestamp(951'782'400, 0)},
        {"2016-12-31T23:59:60Z", *Timestamp::fromRFC3339("2016-12-31T23:59:59Z")},
        {"2016-12-31T23:59:60.5Z", *Timestamp::fromRFC3339("2016-12-31T23:59:59.5Z")},
        {"9999-12-31T23:59:59.999999999-01:00", Timestamp::highest()},
        {"0000-01-01T00:00:00+01:00", Timestamp(-62'167'222'800, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Timestamp::fromRFC3339(c.text), c.want);
        EXPECT_EQ(Timestamp::fromPlaudTime(c.text), c.want);
    }
    // Accepted variants are not remembered: the text comes back with capital letters and without
    // the zero fraction.
    EXPECT_EQ(Timestamp::fromRFC3339("2024-05-01t08:00:00,000Z")->rfc3339(), "2024-05-01T08:00:00Z");
}

TEST(Timestamp, RefusesBrokenTexts) {
    // The whole text has to match, so a space at either end or a second Z is enough to refuse it.
    // Field widths are fixed, offsets stop below 24 hours and 60 minutes, and second 61 fails
    // although 60 is accepted. The last row uses full-width digits, which do not count as digits
    // here.
    for (const char* text : {
             "",
             "2023-02-29T12:00:00Z",  // not a leap year
             "1900-02-29T00:00:00Z",  // divisible by 100
             "2024-04-31T00:00:00Z",  // April has 30 days
             "2024-13-01T00:00:00Z",
             "2024-00-01T00:00:00Z",
             "2024-05-00T00:00:00Z",
             "2024-05-01T24:00:00Z",
             "2024-05-01T08:60:00Z",
             "2024-05-01T08:00:61Z",
             "2024-05-01T08:00:00.1234567890Z",  // ten fraction digits
             "2024-05-01T08:00:00.Z",
             "2024-05-01T08:00:00,Z",
             "2024-05-01T08:00:00Z ",
             " 2024-05-01T08:00:00Z",
             "2024-05-01T08:00Z",
             "24-05-01T08:00:00Z",
             "2024-5-01T08:00:00Z",
             "2024-05-01X08:00:00Z",
             "2024-05-01T08:00:00+2",
             "2024-05-01T08:00:00+02:",
             "2024-05-01T08:00:00+02:0",
             "2024-05-01T08:00:00+021",
             "2024-05-01T08:00:00+24:00",
             "2024-05-01T08:00:00+02:60",
             "2024-05-01T08:00:00+02:00Z",
             "2024-05-01T08:00:00ZZ",
             "+2024-05-01T08:00:00Z",
             "-009999-01-01T00:00:00Z",
             "２０２４-05-01T08:00:00Z",
         }) {
        EXPECT_EQ(Timestamp::fromRFC3339(text), std::nullopt) << text;
        EXPECT_EQ(Timestamp::fromPlaudTime(text), std::nullopt) << text;
    }
}

// A text without a zone is ambiguous, so fromRFC3339 refuses it; fromPlaudTime takes it as UTC.
TEST(Timestamp, ZoneIsRequiredOnlyForRFC3339) {
    EXPECT_EQ(Timestamp::fromRFC3339("2024-05-01T08:00:00"), std::nullopt);
    EXPECT_EQ(Timestamp::fromPlaudTime("2024-05-01T08:00:00"), Timestamp(1'714'550'400, 0));
    EXPECT_EQ(Timestamp::fromPlaudTime("2024-05-01 08:00:00.25"), Timestamp(1'714'550'400, 250'000'000));
}

// Worked from 100.9 s: adding 0.2 s carries into second 101, and adding -0.95 s borrows down to
// 99.95. The extreme durations saturate at the edges, while the span between the two edges still
// fits a Duration exactly.
TEST(Timestamp, ArithmeticWithDurations) {
    Timestamp t(100, 900'000'000);
    EXPECT_EQ(t + Duration::milliseconds(200), Timestamp(101, 100'000'000));
    EXPECT_EQ(t - Duration::milliseconds(1'000), Timestamp(99, 900'000'000));
    EXPECT_EQ(t + Duration::milliseconds(-950), Timestamp(99, 950'000'000));
    EXPECT_EQ(Timestamp(101, 100'000'000) - t, Duration::milliseconds(200));
    EXPECT_EQ(t - Timestamp(101, 100'000'000), Duration::milliseconds(-200));
    EXPECT_EQ(t + Duration::max(), Timestamp::highest());
    EXPECT_EQ(t + Duration::min(), Timestamp::lowest());
    EXPECT_EQ(t - Duration::min(), Timestamp::highest());
    EXPECT_EQ(Timestamp::highest() - Timestamp::lowest(),
              Duration::of(Timestamp::highestSeconds - Timestamp::lowestSeconds, 999'999'999));
}

// One nanosecond before the epoch sorts below it because its seconds are -1. In the set, (1, 2)
// and (2, 1) stay apart and the repeated (1, 2) is dropped, leaving two.
TEST(Timestamp, OrdersBySecondsThenNanosecondsAndHashesBoth) {
    EXPECT_LT(Timestamp(-1, 999'999'999), Timestamp(0, 0));
    EXPECT_LT(Timestamp(5, 1), Timestamp(5, 2));
    EXPECT_GT(Timestamp(6, 0), Timestamp(5, 999'999'999));
    std::unordered_set<Timestamp> set{Timestamp(1, 2), Timestamp(2, 1), Timestamp(1, 2)};
    EXPECT_EQ(set.size(), 2u);
}

struct Stamped {
    Timestamp at;
    std::vector<Timestamp> history;

    void encode(json::ObjectWriter& w) const {
        w.field("at", at);
        w.field("history", history);
    }
    // Braced initialization evaluates from left to right, so at is read before history.
    static Stamped decode(const json::In& in) {
        return {in["at"].decode<Timestamp>(), in["history"].decode<std::vector<Timestamp>>()};
    }
};

TEST(Timestamp, StoredAsItsRFC3339Text) {
    Stamped value{Timestamp(1'700'000'000, 120'000'000), {Timestamp::unixEpoch(), Timestamp(0, -1)}};
    auto bytes = json::SerdeJSON::encodeCompact(value);
    EXPECT_EQ(
        bytes,
        R"({"at":"2023-11-14T22:13:20.12Z","history":["1970-01-01T00:00:00Z","1969-12-31T23:59:59.999999999Z"]})");
    auto back = json::SerdeJSON::decode<Stamped>(bytes);
    EXPECT_EQ(back.at, value.at);
    EXPECT_EQ(back.history, value.history);
    // Reading is wider than writing: a space separator and an offset are accepted and converted to
    // UTC.
    EXPECT_EQ(json::SerdeJSON::decode<Stamped>(R"({"at":"2024-05-01 10:00:00+02:00","history":[]})").at,
              Timestamp(1'714'550'400, 0));
}

// The error names the path down to the array element. Text that is no timestamp is dataCorrupted,
// while a number in its place is a typeMismatch, found before any parsing of a date.
TEST(Timestamp, ReadingRefusesATextWithoutZoneAtTheValuesPath) {
    struct Case {
        const char* document;
        json::DecodingError::Kind kind;
        const char* text;
    };
    for (const Case& c : {
             Case{R"({"at":"2024-05-01T08:00:00","history":[]})", json::DecodingError::Kind::dataCorrupted,
                  "invalid value at `at`"},
             Case{R"({"at":"2024-05-01T08:00:00Z","history":["x"]})", json::DecodingError::Kind::dataCorrupted,
                  "invalid value at `history[0]`"},
             Case{R"({"at":1714550400,"history":[]})", json::DecodingError::Kind::typeMismatch,
                  "invalid type, expected String at `at`"},
         }) {
        SCOPED_TRACE(c.document);
        try {
            json::SerdeJSON::decode<Stamped>(c.document);
            ADD_FAILURE() << "accepted";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description(), c.text);
            if (c.kind == json::DecodingError::Kind::dataCorrupted) {
                EXPECT_EQ(error.debugDescription(), "invalid RFC 3339 timestamp");
            }
        }
    }
}

TEST(WallClock, FixedAndSystem) {
    auto fixed = WallClock::fixed(Timestamp(42, 7));
    EXPECT_EQ(fixed.now(), Timestamp(42, 7));
    EXPECT_EQ(fixed.now(), Timestamp(42, 7));

    // Rounded down to the millisecond, as the clock's reading is. An unrounded time could lie
    // later than a reading taken in the same millisecond and fail the comparison.
    auto before = Timestamp::fromMilliseconds(
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()).time_since_epoch().count());
    auto reading = WallClock::system().now();
    EXPECT_GE(reading, before);
    EXPECT_EQ(reading.nanoseconds() % 1'000'000, 0);
    auto text = reading.rfc3339();
    auto dot = text.find('.');
    // On a whole second there is no dot to look at. Otherwise the 2 takes off the dot and the Z:
    // .123Z has five characters, so three digits remain.
    if (dot != std::string::npos) {
        EXPECT_LE(text.size() - dot - 2, 3u) << text;
    }
}

}  // namespace
}  // namespace ruvel
