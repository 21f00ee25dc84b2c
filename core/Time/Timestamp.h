#pragma once
// The program's one instant: whole seconds and nanoseconds since
// 1970-01-01T00:00:00Z, always UTC, written as RFC 3339 text. Every maker
// clamps to the years -9999 to 9999 instead of failing; only the text parsers
// can fail, by returning nothing for a text they do not accept.

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "JSON/Forward.h"

namespace ruvel {

class Timestamp {
public:
    // Seconds since 1970 as a floating-point count, the form dates take at
    // the edges of the program (ICU calendars, players).
    using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

    static constexpr std::int64_t lowestSeconds = -377'705'116'800;  // -9999-01-01T00:00:00Z
    static constexpr std::int64_t highestSeconds = 253'402'300'799;  // 9999-12-31T23:59:59Z

    constexpr Timestamp() = default;
    // Normalises the nanoseconds into 0 to 999,999,999 and clamps to the limits.
    constexpr Timestamp(std::int64_t seconds, std::int64_t nanoseconds) {
        std::int64_t carry = nanoseconds / kNanosPerSecond;
        std::int64_t rest = nanoseconds % kNanosPerSecond;
        std::int64_t total = 0;
        if (__builtin_add_overflow(seconds, carry, &total)) {
            *this = nanoseconds < 0 ? lowest() : highest();
            return;
        }
        if (rest < 0) {
            total = total <= lowestSeconds ? lowestSeconds - 1 : total - 1;
            rest += kNanosPerSecond;
        }
        if (total < lowestSeconds) {
            *this = lowest();
        } else if (total > highestSeconds) {
            *this = highest();
        } else {
            seconds_ = total;
            nanoseconds_ = static_cast<std::int32_t>(rest);
        }
    }

    static constexpr Timestamp unixEpoch() { return {}; }
    static constexpr Timestamp lowest() { return raw(lowestSeconds, 0); }
    static constexpr Timestamp highest() { return raw(highestSeconds, kNanosPerSecond - 1); }

    // Milliseconds since 1970, floored into seconds and a remainder.
    static Timestamp fromMilliseconds(std::int64_t milliseconds);
    // Floors to whole milliseconds first; not-a-number or a value beyond the
    // 64-bit millisecond range gives the lowest instant when negative and the
    // highest whole second otherwise.
    static Timestamp fromDate(Date date);
    // RFC 3339 with a zone ("Z", "+02:00", "+0200", "+02").
    static std::optional<Timestamp> fromRFC3339(std::string_view text);
    // The same, but a text without a zone is read as UTC.
    static std::optional<Timestamp> fromPlaudTime(std::string_view text);

    constexpr std::int64_t seconds() const { return seconds_; }
    constexpr std::int32_t nanoseconds() const { return nanoseconds_; }
    // Rounded down.
    constexpr std::int64_t milliseconds() const { return seconds_ * 1000 + nanoseconds_ / 1'000'000; }
    Date date() const;

    // "2023-11-14T22:13:20.12Z": the fraction without trailing zeros, none
    // when zero; years below 0 as "-" and at least six digits.
    std::string rfc3339() const;
    std::string description() const { return rfc3339(); }

    Timestamp operator+(Duration d) const;
    Timestamp operator-(Duration d) const { return *this + -d; }
    Duration operator-(Timestamp other) const;

    // Stored as a single string, rfc3339(). Reading requires a zone; another
    // text fails as a data-corrupted DecodingError at the value's path.
    void encode(json::ValueWriter& writer) const;
    static Timestamp decode(const json::In& in);

    constexpr auto operator<=>(const Timestamp&) const = default;
    constexpr bool operator==(const Timestamp&) const = default;

private:
    static constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    static constexpr Timestamp raw(std::int64_t seconds, std::int64_t nanoseconds) {
        Timestamp t;
        t.seconds_ = seconds;
        t.nanoseconds_ = static_cast<std::int32_t>(nanoseconds);
        return t;
    }

    std::int64_t seconds_ = 0;
    std::int32_t nanoseconds_ = 0;
};

}  // namespace ruvel

template <>
struct std::hash<ruvel::Timestamp> {
    std::size_t operator()(const ruvel::Timestamp& t) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(t.seconds());
        return h ^ (std::hash<std::int32_t>{}(t.nanoseconds()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
