#include "HTTP/TransportError.h"

namespace ruvel {

TransportError TransportError::fromURLErrorCode(long code) {
    namespace c = URLErrorCode;
    auto with = [code](Kind kind, const char* prefix) {
        return TransportError(kind, std::string(prefix) + " (URLError " + std::to_string(code) + ")");
    };
    switch (code) {
        case c::timedOut:
            return {Kind::timeout, "operation timed out"};
        case c::cannotConnectToHost:
            return with(Kind::cannotConnect, "connection refused");
        case c::cannotFindHost:
        case c::dnsLookupFailed:
        case c::notConnectedToInternet:
        case c::networkConnectionLost:
        case c::internationalRoamingOff:
        case c::dataNotAllowed:
        case c::callIsActive:
            return with(Kind::connect, "connection failed");
        case c::badServerResponse:
        case c::zeroByteResource:
        case c::cannotParseResponse:
        case c::resourceUnavailable:
            return with(Kind::request, "request failed");
        default:
            return with(Kind::other, "network error");
    }
}

}  // namespace ruvel
