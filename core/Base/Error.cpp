#include "Base/Error.h"

namespace ruvel {

const char* Error::what() const noexcept {
    try {
        what_ = description();
    } catch (...) {
        return "error";
    }
    return what_.c_str();
}

std::string ContextError::description() const { return context_ + ": " + underlying_->description(); }

std::string AppError::description() const {
    switch (kind_) {
    case Kind::unavailable: return "Plaud API unavailable: " + text_;
    case Kind::partialSync: return "sync finished with " + std::to_string(failed_) + " failed recording(s)";
    case Kind::transcriptionIncomplete: return "transcription incomplete: " + text_;
    case Kind::usage: return text_;
    case Kind::notAuthenticated: return "not authenticated; log in to Plaud";
    case Kind::locked: return "another sync is already running";
    }
    return text_;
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
    const auto* current = dynamic_cast<const Error*>(&error);
    std::shared_ptr<const Error> keep;
    for (int stepsLeft = 63; current != nullptr; --stepsLeft) {
        if (auto outcome = current->outcome()) return *outcome;
        if (stepsLeft == 0) break;
        keep = current->underlying();
        current = keep.get();
    }
    return Outcome::failure;
}

}  // namespace ruvel
