#pragma once
// JSON text of floating-point numbers: the shortest digits that read back to
// the same value in the value's own width, in fixed notation while the
// decimal exponent stays inside a window and in exponent notation outside it.
// Whole numbers always carry ".0". Infinite and NaN values have no text here
// (the writer prints them as null). Never fails.

#include <string>
#include <string_view>

namespace ruvel::json::NumberFormat {

struct ExponentWindow {
    int lowest;
    int highest;
};

inline constexpr ExponentWindow float64Window{-5, 15};
inline constexpr ExponentWindow float32Window{-6, 12};

// Lays out a shortest decimal text such as "1e-05", "123.456" or
// "1.2345678901234568e+17" (an optional sign, digits with an optional point,
// an optional exponent) keeping exactly its significant digits.
std::string layout(std::string_view shortest, ExponentWindow fixedExponents);
void append(std::string_view shortest, ExponentWindow fixedExponents, std::string& out);

// Finite values only; append() adds the text to `out`.
std::string layout(double value);
std::string layout(float value);
void append(double value, std::string& out);
void append(float value, std::string& out);

}  // namespace ruvel::json::NumberFormat
