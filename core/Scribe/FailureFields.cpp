/*
 * Reduces an exception to three texts ready for a log line, using a dynamic cast to tell a
 * ScribeError, whose details can be read, from everything else.
 */
#include "Scribe/FailureFields.h"

#include "Scribe/ScribeError.h"

namespace ruvel {

FailureFields FailureFields::of(const std::exception& error) {
    const auto* scribe = dynamic_cast<const ScribeError*>(&error);
    if (!scribe) return {"-", "-", "-"};
    auto status = scribe->status();
    return {status ? std::to_string(*status) : "-", scribe->code(), scribe->requestID().value_or("-")};
}

}  // namespace ruvel
