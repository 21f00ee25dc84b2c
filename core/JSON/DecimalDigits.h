#pragma once
// The digits of a decimal mantissa such as "0012.3400", read in place without
// the point, with its significant run: shared by the number writer and the
// integer reader, which both run for every number.

#include <cstddef>
#include <string_view>

namespace ruvel::json {

struct DecimalDigits {
    std::string_view integerPart;
    std::string_view fractionPart;
    // The first non-zero digit and one past the last; both size() when every digit is zero.
    std::size_t first = 0;
    std::size_t last = 0;

    explicit DecimalDigits(std::string_view mantissa) : integerPart(mantissa) {
        if (auto point = mantissa.find('.'); point != std::string_view::npos) {
            integerPart = mantissa.substr(0, point);
            fractionPart = mantissa.substr(point + 1);
        }
        while (first < size() && (*this)[first] == '0') ++first;
        last = size();
        if (first == last) return;
        while ((*this)[last - 1] == '0') --last;
    }

    std::size_t size() const { return integerPart.size() + fractionPart.size(); }
    bool isZero() const { return first == size(); }
    char operator[](std::size_t k) const {
        return k < integerPart.size() ? integerPart[k] : fractionPart[k - integerPart.size()];
    }
};

}  // namespace ruvel::json
