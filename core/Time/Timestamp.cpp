/*
 * Converts points in time between seconds with nanoseconds since 1970, milliseconds,
 * floating-point dates and RFC 3339 text. Parsing reads the fields through `Reader`, checks their
 * ranges, counts the days with `daysFromCivil` and subtracts the zone's offset. Printing goes the
 * other way through `civilFromDays` and is in UTC. JSON uses the same text form in both
 * directions.
 */
#include "Time/Timestamp.h"

#include <charconv>
#include <cmath>

#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// Days since 1970-01-01 of a proleptic Gregorian date: the year is shifted to
// start in March so the leap day ends it, then split into 400-year eras.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so a negative year is first moved down by 399: year -1
    // falls in era -1 as its year 399, not in era 0.
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    // Five months from March have 153 days, so the division gives the days before the month: April
    // gives (153 + 2) / 5 = 31. 29 February is month 11 and gives 337 + 28 = 365, the last day of
    // a leap year.
    std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The constant is the distance from 1 March of year 0 to 1970-01-01, which itself gives 4 *
    // 146,097 + 135,080 - 719,468 = 0.
    return era * 146'097 + dayOfEra - 719'468;
}

// The inverse of `daysFromCivil`, on the same years that start in March.
CivilDate civilFromDays(std::int64_t days) {
    days += 719'468;
    std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    std::int64_t dayOfEra = days - era * 146'097;
    // The corrections take out leap days, so a leap year's last day stays in its year: day 1460
    // gives (1460 - 1) / 365 = 3, not 4.
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    // Shifted months 0 to 9 are March to December; 10 and 11 are January and February, which
    // belong to the next calendar year.
    int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    switch (month) {
    case 2: return isLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// A value wider than `width` is kept whole. Zeros would land before a minus sign, so `rfc3339`
// writes the sign of a year itself.
void appendPadded(std::string& out, std::int64_t value, int width) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto length = end - digits; length < width; ++length) out += '0';
    out.append(digits, end);
}

// Reads the text byte by byte; every reader returns false on a broken rule.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }
    bool peek(char c) const { return !atEnd() && text_[position_] == c; }
    // Consumes one character if it is among `choices`; otherwise the position stays, so optional
    // parts can be tried.
    bool accept(std::string_view choices) {
        if (atEnd() || choices.find(text_[position_]) == std::string_view::npos) return false;
        ++position_;
        return true;
    }
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd() || text_[position_] < '0' || text_[position_] > '9') return false;
            value = value * 10 + (text_[position_++] - '0');
        }
        return true;
    }
    // 1 to 9 digits scaled to nanoseconds; a tenth digit is refused.
    bool fraction(std::int64_t& nanoseconds) {
        int count = 0;
        nanoseconds = 0;
        while (!atEnd() && text_[position_] >= '0' && text_[position_] <= '9') {
            if (++count > 9) return false;
            nanoseconds = nanoseconds * 10 + (text_[position_++] - '0');
        }
        // The digits are a decimal fraction, so ".5" is scaled from 5 to 500,000,000.
        for (int i = count; i < 9; ++i) nanoseconds *= 10;
        return count > 0;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The zone's offset east of UTC in seconds: absent when the text breaks a
// rule; zero for "Z", and for no zone at all when none is required.
std::optional<std::int64_t> readZone(Reader& in, bool zoneRequired) {
    if (in.atEnd()) return zoneRequired ? std::nullopt : std::optional<std::int64_t>(0);
    if (in.accept("Zz")) return 0;
    // Must be read before `accept` consumes the sign.
    bool east = in.peek('+');
    if (!in.accept("+-")) return std::nullopt;
    int hours = 0;
    int minutes = 0;
    if (!in.digits(2, hours) || hours > 23) return std::nullopt;
    // Minutes and their colon are optional: "+08", "+0800" and "+08:00" all give 28,800. A colon
    // with nothing after it is refused.
    if (!in.atEnd()) {
        in.accept(":");
        if (!in.digits(2, minutes) || minutes > 59) return std::nullopt;
    }
    std::int64_t offset = hours * 3600 + minutes * 60;
    return east ? offset : -offset;
}

std::optional<Timestamp> parse(std::string_view text, bool zoneRequired) {
    Reader in(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!in.digits(4, year) || !in.accept("-") || !in.digits(2, month) || !in.accept("-") || !in.digits(2, day) ||
        !in.accept("Tt ") || !in.digits(2, hour) || !in.accept(":") || !in.digits(2, minute) || !in.accept(":") ||
        !in.digits(2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // Second 60 is let through in any minute and then folded onto 59, as the count of seconds has
    // no place for it.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (second == 60) second = 59;  // a leap second
    std::int64_t nanoseconds = 0;
    if (in.accept(".,") && !in.fraction(nanoseconds)) return std::nullopt;
    auto offset = readZone(in, zoneRequired);
    if (!offset || !in.atEnd()) return std::nullopt;
    std::int64_t seconds = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    // Local time less the offset is UTC: 08:00:00+08:00 becomes 00:00:00Z.
    return Timestamp(seconds - *offset, nanoseconds);
}

}  // namespace

Timestamp Timestamp::fromMilliseconds(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    // Keeps the fraction non-negative: -1 ms becomes second -1 with 999,000,000 ns.
    if (rest < 0) {
        seconds -= 1;
        rest += 1000;
    }
    return Timestamp(seconds, rest * 1'000'000);
}

Timestamp Timestamp::fromDate(Date date) {
    double milliseconds = std::floor(date.time_since_epoch().count() * 1000);
    // 2^63: the first value beyond a signed 64-bit count, exact as a double.
    constexpr double limit = 9'223'372'036'854'775'808.0;
    // Converting a double outside the integer's range is undefined, so both ends are clamped
    // before the cast. NaN goes to the upper end.
    if (std::isnan(milliseconds) || milliseconds >= limit) return Timestamp(highestSeconds, 0);
    if (milliseconds < -limit) return lowest();
    return fromMilliseconds(static_cast<std::int64_t>(milliseconds));
}

std::optional<Timestamp> Timestamp::fromRFC3339(std::string_view text) { return parse(text, true); }

std::optional<Timestamp> Timestamp::fromPlaudTime(std::string_view text) { return parse(text, false); }

Timestamp::Date Timestamp::date() const {
    return Date(std::chrono::duration<double>(static_cast<double>(seconds_) + nanoseconds_ / 1e9));
}

std::string Timestamp::rfc3339() const {
    std::int64_t days = seconds_ / kSecondsPerDay;
    std::int64_t secondOfDay = seconds_ % kSecondsPerDay;
    // Moves a negative remainder into the day before: -1 becomes day -1, second 86,399, printed as
    // 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        days -= 1;
        secondOfDay += kSecondsPerDay;
    }
    CivilDate date = civilFromDays(days);
    std::string out;
    out.reserve(36);
    // Only years 0 to 9999 give text that `parse` reads back, since it takes exactly four digits.
    if (date.year < 0) {
        out += '-';
        appendPadded(out, -date.year, 6);
    } else {
        appendPadded(out, date.year, 4);
    }
    out += '-';
    appendPadded(out, date.month, 2);
    out += '-';
    appendPadded(out, date.day, 2);
    out += 'T';
    appendPadded(out, secondOfDay / 3600, 2);
    out += ':';
    appendPadded(out, secondOfDay / 60 % 60, 2);
    out += ':';
    appendPadded(out, secondOfDay % 60, 2);
    if (nanoseconds_ != 0) {
        out += '.';
        std::size_t start = out.size();
        // All nine digits are written first, then trailing zeros are dropped, so 500,000,000 ends
        // as ".5".
        appendPadded(out, nanoseconds_, 9);
        while (out.size() > start && out.back() == '0') out.pop_back();
    }
    out += 'Z';
    return out;
}

void Timestamp::encode(json::ValueWriter& writer) const { writer.string(rfc3339()); }

Timestamp Timestamp::decode(const json::In& in) {
    auto parsed = fromRFC3339(in.string());
    if (!parsed) in.corrupted("invalid RFC 3339 timestamp");
    return *parsed;
}

Timestamp Timestamp::operator+(Duration d) const {
    std::int64_t seconds = 0;
    // A sum beyond 64 bits saturates. The duration's sign tells which end was passed.
    if (__builtin_add_overflow(seconds_, d.wholeSeconds(), &seconds))
        return d.wholeSeconds() < 0 ? lowest() : highest();
    return Timestamp(seconds, nanoseconds_ + d.subsecondNanoseconds());
}

Duration Timestamp::operator-(Timestamp other) const {
    // The nanosecond part may be negative: 1.2 s less 0.9 s passes on 1 s and -700,000,000 ns.
    return Duration::of(seconds_ - other.seconds_, std::int64_t{nanoseconds_} - other.nanoseconds_);
}

}  // namespace ruvel
