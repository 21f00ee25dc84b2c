/*
 * Builds the errors for requests that got no usable answer, pairing each cause with a kind and a
 * message. The kind decides what follows: RetryPolicy may run a request again for any kind but
 * `other`.
 */
#include "HTTP/TransportError.h"

namespace ruvel {

TransportError TransportError::fromURLErrorCode(long code) {
    namespace c = URLErrorCode;
    // Keeps the number in the message, since several codes share one kind and one text; the
    // time-out has a kind to itself and goes without.
    auto with = [code](Kind kind, const char* prefix) {
        return TransportError(kind, std::string(prefix) + " (URLError " + std::to_string(code) + ")");
    };
    switch (code) {
    case c::timedOut: return {Kind::timeout, "operation timed out"};
    case c::cannotConnectToHost: return with(Kind::cannotConnect, "connection refused");
    case c::cannotFindHost:
    case c::dnsLookupFailed:
    case c::notConnectedToInternet:
    case c::networkConnectionLost:
    case c::internationalRoamingOff:
    case c::dataNotAllowed:
    case c::callIsActive: return with(Kind::connect, "connection failed");
    case c::badServerResponse:
    case c::zeroByteResource:
    case c::cannotParseResponse:
    case c::resourceUnavailable: return with(Kind::request, "request failed");
    // Also takes `cancelled`, which has no row above, so it is not retried.
    default: return with(Kind::other, "network error");
    }
}

namespace {

// Uses the largest unit that divides evenly, so no limit is rounded: 1048576 is "1 MiB", 1572864
// is "1536 KiB" and 1500 stays "1500 bytes". The tests for more than zero make 0 read "0 bytes",
// as it would otherwise divide evenly into MiB.
std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kibibyte = 1 << 10;
    constexpr std::int64_t mebibyte = 1 << 20;
    if (bytes > 0 && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    if (bytes > 0 && bytes % kibibyte == 0) return std::to_string(bytes / kibibyte) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

TransportError TransportError::answerTooLarge(std::int64_t limit) {
    return {Kind::request, "answer too large (over " + sizeText(limit) + ")"};
}

TransportError TransportError::headersTooLarge(std::int64_t limit) {
    return {Kind::request, "answer headers too large (over " + sizeText(limit) + ")"};
}

// Kind `other`, because sending the same request again would fail the same way.
TransportError TransportError::invalidRequest(const std::string& reason) {
    return {Kind::other, "invalid request: " + reason};
}

TransportError TransportError::curlResult(int code, const std::string& name) {
    return {Kind::other, "network error (libcurl error " + std::to_string(code) + ": " + name + ")"};
}

}  // namespace ruvel
