#pragma once
// One HTTP response as a plain value, with the provider's request id and the
// server's Retry-After read from its headers. Nothing here can fail: a
// header that cannot be read is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "HTTP/HTTPHeaders.h"

namespace ruvel {

namespace HTTP {
// A "Content-Length" value: an unsigned 64-bit decimal number, white space
// around it and one leading "+" allowed. Anything else is absent.
std::optional<std::uint64_t> contentLength(std::string_view value);
}  // namespace HTTP

struct HTTPResponse {
    int status = 0;
    HTTPHeaders headers{};
    // Empty for a successful download: the content went into the file.
    std::string body{};

    bool isSuccess() const { return status >= 200 && status <= 299; }
    // "x-request-id", else "request-id".
    std::optional<std::string> requestID() const;
    // Retry-After as whole seconds ("0" included); dates, fractions and
    // values above 2^63 - 1 are absent.
    std::optional<Duration> retryAfter() const;
    // "Content-Length" as HTTP::contentLength reads it.
    std::optional<std::uint64_t> contentLength() const;

    bool operator==(const HTTPResponse&) const = default;
};

}  // namespace ruvel
