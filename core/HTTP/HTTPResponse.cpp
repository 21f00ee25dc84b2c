/*
 * Reads typed values out of response headers, with strict parsing that turns malformed or
 * overflowing text into an absent value instead of an error.
 */
#include "HTTP/HTTPResponse.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "Base/Text.h"

namespace ruvel {

std::optional<std::uint64_t> HTTP::contentLength(std::string_view value) {
    std::string_view digits = trimmedWhitespace(value);
    // from_chars accepts no leading "+", so one is dropped here; "++5" is still refused.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // The whole text must be digits. A repeated header joined to "12, 12" stops at the comma and
    // is absent.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return length;
}

std::optional<std::uint64_t> HTTPResponse::contentLength() const {
    auto header = headers.value("content-length");
    if (!header) return std::nullopt;
    return HTTP::contentLength(*header);
}

std::optional<std::string> HTTPResponse::requestID() const {
    if (auto id = headers.value("x-request-id")) return id;
    return headers.value("request-id");
}

std::optional<Duration> HTTPResponse::retryAfter() const {
    auto header = headers.value("retry-after");
    if (!header) return std::nullopt;
    std::string text = trimmingWhitespace(*header);
    std::string_view rest = text;
    bool negative = false;
    // The sign is taken off by hand so that "-0" can count as zero while "-5" is absent.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked at each digit, as a long number would otherwise wrap round to a small, plausible
        // wait.
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, std::uint64_t(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) return std::nullopt;
    // The value may fit 64 unsigned bits and still be too large for the signed count that
    // Duration::seconds is given.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return Duration::seconds(static_cast<std::int64_t>(value));
}

}  // namespace ruvel
