/*
 * Formats through std::to_chars and integer std::to_string, neither of which consults the locale;
 * a negative value such as -5 gets no padding.
 */
#include "Base/DecimalText.h"

#include <charconv>

namespace ruvel {

std::string oneDecimal(double value) {
    // The largest double has 309 integer digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return {buffer, result.ptr};
}

std::string twoDigits(std::int64_t value) { return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace ruvel
