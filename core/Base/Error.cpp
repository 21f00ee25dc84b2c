/*
 * Gives each AppError kind its text and its outcome, and reduces any exception to one outcome.
 * outcomeOf() starts at the outermost error and follows underlying() until an error names an
 * outcome, so an outer error's outcome wins over an inner one's.
 */
#include "Base/Error.h"

namespace ruvel {

std::string AppError::describe(Kind kind, const std::string& text, int failed) {
    switch (kind) {
    case Kind::unavailable: return "Plaud API unavailable: " + text;
    case Kind::partialSync: return "sync finished with " + std::to_string(failed) + " failed recording(s)";
    case Kind::transcriptionIncomplete: return "transcription incomplete: " + text;
    case Kind::usage: return text;
    case Kind::notAuthenticated: return "not authenticated; log in to Plaud";
    case Kind::locked: return "another sync is already running";
    }
    return text;
}

std::optional<Outcome> AppError::outcome() const {
    switch (kind_) {
    case Kind::unavailable: return Outcome::unavailable;
    case Kind::partialSync: return Outcome::partialSync;
    case Kind::transcriptionIncomplete: return Outcome::transcriptionIncomplete;
    case Kind::usage: return Outcome::failure;
    case Kind::notAuthenticated: return Outcome::notAuthenticated;
    case Kind::locked: return Outcome::locked;
    }
    return Outcome::failure;
}

Outcome outcomeOf(const std::exception& error) {
    // Null for exceptions outside the hierarchy, Cancelled among them; these end as `failure`.
    const auto* current = dynamic_cast<const Error*>(&error);
    std::shared_ptr<const Error> keep;
    for (int stepsLeft = 63; current != nullptr; --stepsLeft) {
        if (auto outcome = current->outcome()) return *outcome;
        if (stepsLeft == 0) break;
        // `keep` owns the error that `current` points to; the previous one is released only after
        // its underlying() has returned.
        keep = current->underlying();
        current = keep.get();
    }
    return Outcome::failure;
}

}  // namespace ruvel
