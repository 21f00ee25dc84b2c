#pragma once
// A failed system call: the operation's name and the error number. Reads
// "<operation> failed: <system message>".

#include <optional>
#include <string>

#include "Base/Error.h"

namespace ruvel {

// The system's message for an error number, thread-safe.
std::string systemMessage(int code);

class FileSystemError : public ErrorOf<FileSystemError> {
public:
    FileSystemError(std::string operation, int code)
        : ErrorOf(operation + " failed: " + systemMessage(code)), operation_(std::move(operation)), code_(code) {}

    const std::string& operation() const { return operation_; }
    int code() const { return code_; }

    bool operator==(const FileSystemError& other) const {
        return operation_ == other.operation_ && code_ == other.code_;
    }

private:
    std::string operation_;
    int code_;
};

// The POSIX error number an error carries: its own, or that of the error
// directly beneath it (one level only); absent otherwise.
std::optional<int> posixCode(const std::exception& error);

}  // namespace ruvel
