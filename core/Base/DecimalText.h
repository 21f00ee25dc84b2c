#pragma once
// Numbers in user-visible texts, written as the C locale writes them whatever
// the process locale says (Qt sets it from the environment). Never fails.

#include <cstdint>
#include <string>

namespace ruvel {

// "%.1f": one fractional digit, rounded from the exact binary value as C
// rounds it (1.96 gives "2.0", 0.04 gives "0.0"); "nan" and "inf" as C writes them.
std::string oneDecimal(double value);

// At least two digits: 0 to 9 get a leading zero ("07"), as in times of day.
std::string twoDigits(std::int64_t value);

}  // namespace ruvel
