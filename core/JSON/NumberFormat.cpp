#include "JSON/NumberFormat.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace ruvel::json::NumberFormat {

namespace {

int readExponent(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int exponent = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exponent);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return exponent;
}

}  // namespace

std::string layout(std::string_view shortest, ExponentWindow fixedExponents) {
    std::string_view sign;
    if (!shortest.empty() && shortest.front() == '-') {
        sign = "-";
        shortest.remove_prefix(1);
    }

    std::string_view mantissa = shortest;
    int exponent = 0;
    if (auto e = shortest.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = shortest.substr(0, e);
        exponent = readExponent(shortest.substr(e + 1));
    }

    std::string_view integerPart = mantissa;
    std::string_view fractionPart;
    if (auto point = mantissa.find('.'); point != std::string_view::npos) {
        integerPart = mantissa.substr(0, point);
        fractionPart = mantissa.substr(point + 1);
    }
    std::string digits;
    digits.reserve(integerPart.size() + fractionPart.size());
    digits.append(integerPart).append(fractionPart);
    long point = static_cast<long>(integerPart.size()) + exponent;

    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::string(sign) + "0.0";
    digits.erase(0, first);
    point -= static_cast<long>(first);
    digits.erase(digits.find_last_not_of('0') + 1);

    const long e = point - 1;
    const long count = static_cast<long>(digits.size());
    std::string out(sign);
    out.reserve(sign.size() + digits.size() + 24);
    if (e < fixedExponents.lowest || e > fixedExponents.highest) {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(e >= 0 ? '+' : '-');
        out.append(std::to_string(std::labs(e)));
    } else if (e < count - 1 && e >= 0) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    } else if (e < count - 1) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits);
    } else {
        out.append(digits);
        out.append(static_cast<std::size_t>(point - count), '0');
        out.append(".0");
    }
    return out;
}

namespace {

template <class Float>
std::string layoutShortest(Float value, ExponentWindow window) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return layout(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), window);
}

}  // namespace

std::string layout(double value) { return layoutShortest(value, float64Window); }

std::string layout(float value) { return layoutShortest(value, float32Window); }

}  // namespace ruvel::json::NumberFormat
