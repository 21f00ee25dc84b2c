#pragma once
// A request that got no usable HTTP answer at all: the host was out of reach,
// the connection broke or timed out, the answer was not HTTP or outgrew what
// is kept of it, or the request could not go out as asked. Any HTTP status,
// 4xx and 5xx included, is a response, never this error.

#include <cstdint>
#include <string>

#include "Base/Error.h"

namespace ruvel {

class TransportError : public ErrorOf<TransportError> {
public:
    enum class Kind { cannotConnect, connect, timeout, request, other };

    TransportError(Kind kind, std::string message) : ErrorOf(message), kind_(kind), message_(std::move(message)) {}
    // Classifies an error code of the URL loading system (negative codes such
    // as -1001 for a time-out); unknown codes are `other`.
    static TransportError fromURLErrorCode(long code);
    // The answer was not an HTTP response.
    static TransportError notHTTP() { return {Kind::request, "not an HTTP response"}; }
    // The answer's body (as decoded) or its header lines outgrew what is kept of them.
    static TransportError answerTooLarge(std::int64_t limit);
    static TransportError headersTooLarge(std::int64_t limit);
    // The request itself cannot go out as asked; `reason` never holds a header value.
    static TransportError invalidRequest(const std::string& reason);
    // A libcurl result that stands for no row of the table, by curl's own number and name.
    static TransportError curlResult(int code, const std::string& name);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    bool isRetryable() const { return kind_ != Kind::other; }
    bool isTimeout() const { return kind_ == Kind::timeout; }

    bool operator==(const TransportError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    Kind kind_;
    std::string message_;
};

// A download's 2xx body that runs past the "Content-Length" its answer
// declared (with no "Content-Encoding") is cut off there: a server that lies
// about the length, or sends a chunked body with a length beside it, never
// fills the disk. `received` counts the bytes that had arrived, the piece that
// went past included; none past the length reach the file. Not a
// TransportError: no retry would make the answer right.
class LongerThanDeclared : public ErrorOf<LongerThanDeclared> {
public:
    LongerThanDeclared(std::uint64_t declared, std::uint64_t received)
        : ErrorOf("answer longer than its Content-Length of " + std::to_string(declared) + " bytes"),
          declared_(declared),
          received_(received) {}

    std::uint64_t declared() const { return declared_; }
    std::uint64_t received() const { return received_; }

    bool operator==(const LongerThanDeclared& other) const {
        return declared_ == other.declared_ && received_ == other.received_;
    }

private:
    std::uint64_t declared_;
    std::uint64_t received_;
};

// The codes of the URL loading system that the table of kinds names.
namespace URLErrorCode {
inline constexpr long cancelled = -999;
inline constexpr long timedOut = -1001;
inline constexpr long cannotFindHost = -1003;
inline constexpr long cannotConnectToHost = -1004;
inline constexpr long networkConnectionLost = -1005;
inline constexpr long dnsLookupFailed = -1006;
inline constexpr long resourceUnavailable = -1008;
inline constexpr long notConnectedToInternet = -1009;
inline constexpr long badServerResponse = -1011;
inline constexpr long zeroByteResource = -1014;
inline constexpr long cannotParseResponse = -1017;
inline constexpr long internationalRoamingOff = -1018;
inline constexpr long callIsActive = -1019;
inline constexpr long dataNotAllowed = -1020;
}  // namespace URLErrorCode

}  // namespace ruvel
