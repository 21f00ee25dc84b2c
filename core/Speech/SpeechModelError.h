/*
 * Builds each failure through a static factory, since the constructor is private, so that the
 * fields fit together: network and io carry a message, status carries a number, and the rest carry
 * neither. The constructor stores the three fields and then hands the finished text to the base
 * class.
 */
#pragma once
// The failures of the on-device model store and downloader, each with a
// stable code to store and a text to show. Cancellation is never one of them.

#include <string>

#include "Base/Error.h"

namespace ruvel {

class SpeechModelError : public ErrorOf<SpeechModelError> {
public:
    enum class Kind { network, status, io, unknownModel, unexpectedListing, sizeMismatch, checksumMismatch, busy };

    static SpeechModelError network(std::string message) { return {Kind::network, std::move(message), 0}; }
    static SpeechModelError status(int status) { return {Kind::status, {}, status}; }
    static SpeechModelError io(std::string message) { return {Kind::io, std::move(message), 0}; }
    static SpeechModelError unknownModel() { return {Kind::unknownModel, {}, 0}; }
    static SpeechModelError unexpectedListing() { return {Kind::unexpectedListing, {}, 0}; }
    static SpeechModelError sizeMismatch() { return {Kind::sizeMismatch, {}, 0}; }
    static SpeechModelError checksumMismatch() { return {Kind::checksumMismatch, {}, 0}; }
    static SpeechModelError busy() { return {Kind::busy, {}, 0}; }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // 0 for every kind but status.
    int httpStatus() const { return status_; }

    std::string code() const;

    // The message counts too, so two io errors with different texts are unequal although code()
    // gives the same string.
    bool operator==(const SpeechModelError& other) const {
        return kind_ == other.kind_ && message_ == other.message_ && status_ == other.status_;
    }

private:
    SpeechModelError(Kind kind, std::string message, int status)
        : kind_(kind), message_(std::move(message)), status_(status) {
        // Done in the body because describe reads kind_, message_ and status_, which the
        // initialisers must have set first.
        setDescription(describe());
    }
    std::string describe() const;

    Kind kind_;
    std::string message_;
    int status_;
};

}  // namespace ruvel
