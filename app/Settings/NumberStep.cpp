/*
 * Finds the next number in either direction; checking the bound first also keeps value + 1 and
 * value - 1 from overflowing.
 */
#include "Settings/NumberStep.h"

namespace ruvel {

std::optional<std::int64_t> stepUp(std::int64_t value, WholeRange range) {
    if (value >= range.upper) return std::nullopt;
    return value < range.lower ? range.lower : value + 1;
}

std::optional<std::int64_t> stepDown(std::int64_t value, WholeRange range) {
    if (value <= range.lower) return std::nullopt;
    return value > range.upper ? range.upper : value - 1;
}

}  // namespace ruvel
