#include "JSON/NumberFormat.h"

#include <charconv>
#include <system_error>

namespace ruvel::json::NumberFormat {

namespace {

long readExponent(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long exponent = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exponent);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return exponent;
}

}  // namespace

void append(std::string_view shortest, ExponentWindow fixedExponents, std::string& out) {
    std::string_view sign;
    if (!shortest.empty() && shortest.front() == '-') {
        sign = "-";
        shortest.remove_prefix(1);
    }

    std::string_view mantissa = shortest;
    long exponent = 0;
    if (auto e = shortest.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = shortest.substr(0, e);
        exponent = readExponent(shortest.substr(e + 1));
    }

    // The digits are the integer part followed by the fraction part; they are
    // read in place rather than copied, as this runs for every stored number.
    std::string_view integerPart = mantissa;
    std::string_view fractionPart;
    if (auto point = mantissa.find('.'); point != std::string_view::npos) {
        integerPart = mantissa.substr(0, point);
        fractionPart = mantissa.substr(point + 1);
    }
    const long total = static_cast<long>(integerPart.size() + fractionPart.size());
    auto digitAt = [&](long k) {
        auto i = static_cast<std::size_t>(k);
        return i < integerPart.size() ? integerPart[i] : fractionPart[i - integerPart.size()];
    };
    long point = static_cast<long>(integerPart.size()) + exponent;

    long first = 0;
    while (first < total && digitAt(first) == '0') ++first;
    if (first == total) {
        out.append(sign);
        out.append("0.0");
        return;
    }
    point -= first;
    long last = total;
    while (digitAt(last - 1) == '0') --last;
    const long count = last - first;
    auto appendDigits = [&](long from, long to) {
        for (long k = first + from; k < first + to; ++k) out.push_back(digitAt(k));
    };

    const long e = point - 1;
    if (e < fixedExponents.lowest || e > fixedExponents.highest) {
        char magnitude[24];
        auto end = std::to_chars(magnitude, magnitude + sizeof magnitude, e < 0 ? -e : e).ptr;
        out.append(sign);
        appendDigits(0, 1);
        if (count > 1) {
            out.push_back('.');
            appendDigits(1, count);
        }
        out.push_back('e');
        out.push_back(e >= 0 ? '+' : '-');
        out.append(magnitude, end);
    } else if (e < count - 1 && e >= 0) {
        out.append(sign);
        appendDigits(0, point);
        out.push_back('.');
        appendDigits(point, count);
    } else if (e < count - 1) {
        out.append(sign);
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        appendDigits(0, count);
    } else {
        out.append(sign);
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

template <class Float>
void appendShortest(Float value, ExponentWindow window, std::string& out) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    append(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), window, out);
}

}  // namespace

void append(double value, std::string& out) { appendShortest(value, float64Window, out); }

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
