#pragma once
// The one error of the ElevenLabs client and of the raw-transcript reader:
// an error answer, a network failure, an unreadable answer or a local file
// failure, each with a class that says what to do about it and a stable code
// for manifests. Classifying an error answer never fails, and the answer's
// body never reaches the text: only its status and identifier-shaped codes do.

#include <optional>
#include <string>
#include <string_view>

#include "Base/EnumTable.h"
#include "Base/Error.h"

namespace ruvel {

class TransportError;

class ScribeError : public ErrorOf<ScribeError> {
public:
    enum class Kind { api, network, parse, io };
    // What to do: try again later, give up on the recording, pause for the
    // balance, pause for the key.
    enum class Class { transient, rejected, quota, key };

    // The result of classifying an error answer.
    struct Classified {
        Class errorClass = Class::transient;
        std::optional<std::string> code;
        std::optional<std::string> requestID;

        bool operator==(const Classified&) const = default;
    };

    static ScribeError api(int status, Class errorClass, std::optional<std::string> code,
                           std::optional<std::string> requestID);
    static ScribeError network(std::string message, bool timeout);
    // `what` names the answer that could not be read ("transcript", "subscription").
    static ScribeError parse(std::string what, std::string message, std::optional<std::string> requestID);
    static ScribeError io(std::string text);
    // `network`, timed out exactly when the transport's kind is `timeout`.
    explicit ScribeError(const TransportError& error);

    // `api` for a non-2xx answer: the class and code of classify(), and the
    // body's request id, else the one from the answer's headers.
    static ScribeError fromResponse(int status, std::string_view body, std::optional<std::string> headerRequestID);
    // The class, code and request id of an error answer from its status and
    // body ("detail" as text, object or list); a body of another shape is
    // classified by the status alone.
    static Classified classify(int status, std::string_view body);
    // The class of one of the service's error codes; none for an unknown code.
    static std::optional<Class> classOf(std::string_view code);

    Kind kind() const { return kind_; }
    Class errorClass() const;
    // The answer's status (`api` only).
    std::optional<int> status() const;
    // The code given, else "http_<status>", "timeout", "network_error",
    // "unexpected_response" or "local_io_error".
    std::string code() const;
    // The code the error answer itself gave (`api` only), without the fallback.
    const std::optional<std::string>& answerCode() const { return code_; }
    std::optional<std::string> requestID() const;
    // The network message, the parse message or the io text.
    const std::string& message() const { return message_; }
    // The parse case's `what`: the answer that could not be read.
    const std::string& subject() const { return subject_; }
    bool timeout() const { return timeout_; }

    bool operator==(const ScribeError& other) const;

private:
    std::string describe() const;
    explicit ScribeError(Kind kind) : kind_(kind) {}

    Kind kind_;
    int status_ = 0;
    Class class_ = Class::transient;
    std::optional<std::string> code_;
    std::optional<std::string> requestID_;
    std::string message_;
    std::string subject_;
    bool timeout_ = false;
};

// Stored and printed by the case name.
inline constexpr EnumTable scribeErrorClassTable{std::array{
    std::pair{ScribeError::Class::transient, std::string_view("transient")},
    std::pair{ScribeError::Class::rejected, std::string_view("rejected")},
    std::pair{ScribeError::Class::quota, std::string_view("quota")},
    std::pair{ScribeError::Class::key, std::string_view("key")},
}};

}  // namespace ruvel
