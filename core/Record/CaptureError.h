#pragma once
// Why an audio capture could not be made, with the one-line texts the
// recorder shows and logs. `status` names the system call that failed and
// the code it returned.

#include <cstdint>
#include <exception>
#include <string>

#include "Base/Error.h"

namespace ruvel {

class CaptureError : public ErrorOf<CaptureError> {
public:
    enum class Kind { status, noMicrophone, noTap, noAggregateDevice };

    // "<operation> failed with status <code>"
    static CaptureError status(std::string operation, std::int32_t code) {
        return {Kind::status, std::move(operation), code};
    }
    // "no default input device"
    static CaptureError noMicrophone() { return {Kind::noMicrophone, {}, 0}; }
    // "the process tap was not made": the computer's sound cannot be recorded.
    static CaptureError noTap() { return {Kind::noTap, {}, 0}; }
    // "the aggregate device was not made": the capture did not start in time.
    static CaptureError noAggregateDevice() { return {Kind::noAggregateDevice, {}, 0}; }

    // The text by which the recorder names any capture failure: the
    // description of an error of ours (what() gives it), the message of any other.
    static std::string code(const std::exception& error) { return error.what(); }

    Kind kind() const { return kind_; }
    const std::string& operation() const { return operation_; }
    std::int32_t statusCode() const { return statusCode_; }

    bool operator==(const CaptureError& other) const {
        return kind_ == other.kind_ && operation_ == other.operation_ && statusCode_ == other.statusCode_;
    }

private:
    CaptureError(Kind kind, std::string operation, std::int32_t code)
        : ErrorOf(describe(kind, operation, code)), kind_(kind), operation_(std::move(operation)), statusCode_(code) {}
    static std::string describe(Kind kind, const std::string& operation, std::int32_t code);

    Kind kind_;
    std::string operation_;
    std::int32_t statusCode_;
};

}  // namespace ruvel
