/*
 * Builds the SpeechError that engines throw, from a local file failure or from a client's error,
 * and words its description. Both client errors go through `failureOf`, which needs only that they
 * offer the same five accessors.
 */
#include "Speech/SpeechError.h"

namespace ruvel {

namespace {

// The three class enumerations list the same cases in the same order.
template <class From>
SpeechErrorClass speechClass(From errorClass) {
    switch (errorClass) {
    case From::transient: return SpeechErrorClass::transient;
    case From::rejected: return SpeechErrorClass::rejected;
    case From::quota: return SpeechErrorClass::quota;
    case From::key: return SpeechErrorClass::key;
    }
    // Reached only by a value outside the four cases; it then counts as transient.
    return SpeechErrorClass::transient;
}

template <class From>
SpeechFailure failureOf(const From& error) {
    return {speechClass(error.errorClass()), error.code(), error.status(), error.requestID(), error.description()};
}

}  // namespace

SpeechError SpeechError::io(std::string text) {
    // Status and request id stay empty because no provider answer is involved.
    return SpeechError(
        SpeechFailure{Class::transient, "local_io_error", std::nullopt, std::nullopt, "i/o error: " + text});
}

SpeechError::SpeechError(const ScribeError& error) : SpeechError(failureOf(error)) {}

SpeechError::SpeechError(const ModelError& error) : SpeechError(failureOf(error)) {}

std::string SpeechError::describe() const {
    switch (kind_) {
    // The dereference relies on `failed` being set only by the constructor that also fills
    // `failure_`; the private one serves the other two kinds.
    case Kind::failed: return failure_->description;
    case Kind::unavailable: return "the speech model is not downloaded";
    case Kind::cannotLoad: return "the speech model cannot be loaded";
    }
    return {};
}

}  // namespace ruvel
