#pragma once
// The steps of a number field's stepper within its range. The field itself
// stores any typed number, so a step may start outside the range: from
// above it only "down" is offered and lands on the upper bound, from below
// only "up", landing on the lower bound. None: the step is not available.

#include <cstdint>
#include <optional>

namespace ruvel {

struct WholeRange {
    std::int64_t lower;
    std::int64_t upper;
};

std::optional<std::int64_t> stepUp(std::int64_t value, WholeRange range);
std::optional<std::int64_t> stepDown(std::int64_t value, WholeRange range);

}  // namespace ruvel
