/*
 * Gives the text for an error number and digs the POSIX number out of an exception, trying the
 * exception itself, then the one beneath it.
 */
#include "Base/FileSystemError.h"

#include <cstring>
#include <system_error>

namespace ruvel {

std::string systemMessage(int code) {
    char buffer[256];
    // The GNU strerror_r returns the message pointer, which need not point into buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

namespace {

std::optional<int> ownCode(const std::exception& error) {
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&error)) return fs->code();
    if (const auto* sys = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = sys->code().category();
        // Other categories number errors their own way, so their values are not errno numbers.
        if (category == std::generic_category() || category == std::system_category()) return sys->code().value();
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> posixCode(const std::exception& error) {
    if (auto code = ownCode(error)) return code;
    if (const auto* e = dynamic_cast<const Error*>(&error)) {
        if (auto beneath = e->underlying()) return ownCode(*beneath);
    }
    return std::nullopt;
}

}  // namespace ruvel
