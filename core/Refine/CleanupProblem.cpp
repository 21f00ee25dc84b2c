/*
 * Builds the problems a cleanup answer can have, with the readable line worked out at
 * construction. A factory stores the values its kind needs and then has describe turn them into
 * text, so the fields must be set before describe runs; the fields a kind does not use keep their
 * initial values.
 */
#include "Refine/CleanupChunks.h"

namespace ruvel::CleanupChunks {

Problem Problem::numbers(std::size_t expected, std::vector<std::uint32_t> got) {
    Problem problem(Kind::numbers);
    problem.expected_ = expected;
    problem.got_ = std::move(got);
    problem.setDescription(problem.describe());
    return problem;
}

Problem Problem::markerInText(std::size_t item) {
    Problem problem(Kind::markerInText);
    problem.item_ = item;
    problem.setDescription(problem.describe());
    return problem;
}

Problem Problem::length(std::int64_t perMille) {
    Problem problem(Kind::length);
    problem.perMille_ = perMille;
    problem.setDescription(problem.describe());
    return problem;
}

Problem Problem::grown(std::size_t item) {
    Problem problem(Kind::grown);
    problem.item_ = item;
    problem.setDescription(problem.describe());
    return problem;
}

Problem Problem::textOutsideItems() {
    Problem problem(Kind::textOutsideItems);
    problem.setDescription(problem.describe());
    return problem;
}

std::string Problem::describe() const {
    switch (kind_) {
    case Kind::numbers:
        // Gives how many numbers came back, not which: expected 3 with got {1, 3} reads "expected
        // items 1 to 3, got 2".
        return "expected items 1 to " + std::to_string(expected_) + ", got " + std::to_string(got_.size());
    case Kind::markerInText: return "item " + std::to_string(item_) + " holds the marker";
    case Kind::length: return "cleaned length " + std::to_string(perMille_) + " per mille of the original";
    case Kind::grown: return "item " + std::to_string(item_) + " grew beyond the allowance";
    case Kind::textOutsideItems: return "text outside the items";
    }
    return {};
}

bool Problem::operator==(const Problem& other) const {
    // The description is left out of the comparison because it is derived from these fields. got_
    // is compared element by element, so two problems with the same text can still differ.
    return kind_ == other.kind_ && expected_ == other.expected_ && got_ == other.got_ && item_ == other.item_ &&
           perMille_ == other.perMille_;
}

}  // namespace ruvel::CleanupChunks
