/*
 * Lays out floating-point numbers by moving the decimal point through their shortest digits,
 * without rounding or dropping a significant one. A float or double is first converted to
 * scientific text in its own width; that text is then split into sign, mantissa and exponent, and
 * the exponent window decides between fixed and exponent notation. The string-returning overloads
 * wrap the appending ones.
 */
#include "JSON/NumberFormat.h"

#include <charconv>
#include <system_error>

#include "JSON/DecimalDigits.h"

namespace ruvel::json::NumberFormat {

namespace {

// Wide enough that the point position of any text with a 64-bit exponent
// cannot overflow.
using Position = __int128;

// from_chars refuses a leading plus, so it is stripped first. An exponent that is empty, out of
// range or followed by other characters reads as 0.
long long readExponent(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long exponent = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exponent);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return exponent;
}

void appendMagnitude(Position value, std::string& out) {
    // Negated as unsigned, because the lowest signed value has no positive counterpart.
    unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : value;
    // A 128-bit value has at most 39 digits; they are filled in from the end.
    char digits[40];
    char* start = digits + sizeof digits;
    do {
        *--start = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    out.append(start, digits + sizeof digits);
}

}  // namespace

void append(std::string_view shortest, ExponentWindow fixedExponents, std::string& out) {
    std::string_view sign;
    if (!shortest.empty() && shortest.front() == '-') {
        sign = "-";
        shortest.remove_prefix(1);
    }

    std::string_view mantissa = shortest;
    long long exponent = 0;
    if (auto e = shortest.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = shortest.substr(0, e);
        exponent = readExponent(shortest.substr(e + 1));
    }

    const DecimalDigits digits(mantissa);
    if (digits.isZero()) {
        // Zero keeps its sign and ignores its exponent: "-0e+00" becomes "-0.0".
        out.append(sign);
        out.append("0.0");
        return;
    }
    const std::size_t first = digits.first;
    const std::size_t last = digits.last;
    const auto count = static_cast<Position>(last - first);
    // How many significant digits stand before the decimal point: 3 for "123.456", and -2 for
    // "1.5e-03", where two zeros follow the point first.
    const Position point = static_cast<Position>(digits.integerPart.size()) + exponent - static_cast<Position>(first);
    auto appendDigits = [&](Position from, Position to) {
        for (auto k = first + static_cast<std::size_t>(from); k < first + static_cast<std::size_t>(to); ++k) {
            out.push_back(digits[k]);
        }
    };

    const Position e = point - 1;
    out.append(sign);
    // Both ends of the window still print fixed: with -5 to 15, 1e15 gives 1000000000000000.0 and
    // 1e16 gives 1e+16.
    if (e < fixedExponents.lowest || e > fixedExponents.highest) {
        appendDigits(0, 1);
        if (count > 1) {
            out.push_back('.');
            appendDigits(1, count);
        }
        out.push_back('e');
        out.push_back(e >= 0 ? '+' : '-');
        // Written without leading zeros, so "1e-07" comes out as "1e-7".
        appendMagnitude(e, out);
    } else if (e < count - 1 && e >= 0) {
        appendDigits(0, point);
        out.push_back('.');
        appendDigits(point, count);
    } else if (e < count - 1) {
        // For "1.5e-03" this writes "0.", two zeros and "15".
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        appendDigits(0, count);
    } else {
        // A whole number: "1.2e+03" has 2 digits and its point at 4, so two zeros are added,
        // giving "1200.0".
        appendDigits(0, count);
        out.append(static_cast<std::size_t>(point - count), '0');
        out.append(".0");
    }
}

std::string layout(std::string_view shortest, ExponentWindow fixedExponents) {
    std::string out;
    append(shortest, fixedExponents, out);
    return out;
}

namespace {

// The scientific form gives the shortest digits that read back to the same
// value; the plain form would rather keep a whole number's exact digits
// (2^63 as 9223372036854775808) when they are no longer than the exponent form.
template <class Float>
void appendShortest(Float value, ExponentWindow window, std::string& out) {
    // The longest shortest form of a double takes 24 characters, so the conversion can't run out
    // of room.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    append(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), window, out);
}

}  // namespace

void append(double value, std::string& out) { appendShortest(value, float64Window, out); }

// Must not widen to double: 0.1f has the shortest digits 0.1 as a float but 0.10000000149011612 as
// a double.
void append(float value, std::string& out) { appendShortest(value, float32Window, out); }

std::string layout(double value) {
    std::string out;
    append(value, out);
    return out;
}

std::string layout(float value) {
    std::string out;
    append(value, out);
    return out;
}

}  // namespace ruvel::json::NumberFormat
