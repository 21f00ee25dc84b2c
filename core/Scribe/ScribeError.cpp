/*
 * Builds errors of four kinds and reads them back. A factory picks the kind, fills the fields that
 * kind uses and ends by storing the text of describe(), so a field set after that step would not
 * show in the description. fromResponse() goes through classify() and then api(). Since the fields
 * of all kinds sit side by side in one object, errorClass(), status(), code() and requestID() look
 * at the kind first.
 */
#include "Scribe/ScribeError.h"

#include "HTTP/TransportError.h"

namespace ruvel {

ScribeError ScribeError::api(int status, Class errorClass, std::optional<std::string> code,
                             std::optional<std::string> requestID) {
    ScribeError error(Kind::api);
    error.status_ = status;
    error.class_ = errorClass;
    error.code_ = std::move(code);
    error.requestID_ = std::move(requestID);
    error.setDescription(error.describe());
    return error;
}

ScribeError ScribeError::network(std::string message, bool timeout) {
    ScribeError error(Kind::network);
    error.message_ = std::move(message);
    error.timeout_ = timeout;
    error.setDescription(error.describe());
    return error;
}

ScribeError ScribeError::parse(std::string what, std::string message, std::optional<std::string> requestID) {
    ScribeError error(Kind::parse);
    error.subject_ = std::move(what);
    error.message_ = std::move(message);
    error.requestID_ = std::move(requestID);
    error.setDescription(error.describe());
    return error;
}

ScribeError ScribeError::io(std::string text) {
    ScribeError error(Kind::io);
    error.message_ = std::move(text);
    error.setDescription(error.describe());
    return error;
}

ScribeError::ScribeError(const TransportError& error)
    : kind_(Kind::network), message_(error.message()), timeout_(error.isTimeout()) {
    setDescription(describe());
}

ScribeError ScribeError::fromResponse(int status, std::string_view body, std::optional<std::string> headerRequestID) {
    Classified classified = classify(status, body);
    return api(status, classified.errorClass, std::move(classified.code),
               classified.requestID ? std::move(classified.requestID) : std::move(headerRequestID));
}

// A network, parse or io error reads as transient whatever class_ holds, so a caller that goes by
// the class alone treats it as worth another try.
ScribeError::Class ScribeError::errorClass() const { return kind_ == Kind::api ? class_ : Class::transient; }

std::optional<int> ScribeError::status() const {
    if (kind_ != Kind::api) return std::nullopt;
    return status_;
}

std::string ScribeError::code() const {
    switch (kind_) {
    // Status 503 without a code of its own gives "http_503".
    case Kind::api: return code_ ? *code_ : "http_" + std::to_string(status_);
    case Kind::network: return timeout_ ? "timeout" : "network_error";
    case Kind::parse: return "unexpected_response";
    case Kind::io: return "local_io_error";
    }
    // Not reached for the four kinds; it gives the function a value to return on each path.
    return "local_io_error";
}

std::optional<std::string> ScribeError::requestID() const {
    if (kind_ == Kind::api || kind_ == Kind::parse) return requestID_;
    return std::nullopt;
}

std::string ScribeError::describe() const {
    std::string text;
    switch (kind_) {
    case Kind::api:
        text = "ElevenLabs returned HTTP " + std::to_string(status_);
        if (code_) text += " (" + *code_ + ")";
        break;
    // Network and io texts return at once, while api and parse go on to the request id below:
    // status 429 with code "busy" and id "r1" gives "ElevenLabs returned HTTP 429 (busy) (request
    // id r1)".
    case Kind::network: return "network error talking to ElevenLabs: " + message_;
    case Kind::parse: text = "unexpected " + subject_ + " response from ElevenLabs: " + message_; break;
    case Kind::io: return "i/o error: " + message_;
    }
    if (requestID_) text += " (request id " + *requestID_ + ")";
    return text;
}

bool ScribeError::operator==(const ScribeError& other) const {
    // The description is not compared, as it follows from these fields.
    return kind_ == other.kind_ && status_ == other.status_ && class_ == other.class_ && code_ == other.code_ &&
           requestID_ == other.requestID_ && message_ == other.message_ && subject_ == other.subject_ &&
           timeout_ == other.timeout_;
}

}  // namespace ruvel
