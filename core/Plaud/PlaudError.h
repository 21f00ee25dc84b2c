#pragma once
// The one error of the Plaud cloud client: API calls, token calls, the audio
// download and the login all fail with it. Its description is the text the
// user sees, ending in " (request id <id>)" when the service named one; its
// outcome tells an ended session and an unavailable service apart.
// checkStatus and plaudErrorDetail turn an HTTP answer into such an error.

#include <optional>
#include <string>
#include <string_view>

#include "Base/Error.h"
#include "HTTP/HTTPResponse.h"

namespace ruvel {

class PlaudError : public ErrorOf<PlaudError> {
public:
    enum class Kind {
        unauthorized,
        notFound,
        status,
        network,
        parse,
        refusedLink,
        integrity,
        login,
        io,
        notAuthenticated,
        linkExpired,
    };
    using RequestID = std::optional<std::string>;

    static PlaudError unauthorized(RequestID requestID) {
        return {Kind::unauthorized, 0, {}, {}, {}, std::move(requestID)};
    }
    static PlaudError notFound(RequestID requestID) { return {Kind::notFound, 0, {}, {}, {}, std::move(requestID)}; }
    static PlaudError status(int status, std::optional<std::string> detail, RequestID requestID) {
        return {Kind::status, status, std::move(detail), {}, {}, std::move(requestID)};
    }
    static PlaudError network(std::string text) { return {Kind::network, 0, {}, {}, std::move(text), {}}; }
    // `subject` names what was read: "user", "list", "detail", "token".
    static PlaudError parse(std::string subject, std::string message, RequestID requestID) {
        return {Kind::parse, 0, {}, std::move(subject), std::move(message), std::move(requestID)};
    }
    static PlaudError refusedLink(std::string text) { return {Kind::refusedLink, 0, {}, {}, std::move(text), {}}; }
    static PlaudError integrity(std::string text) { return {Kind::integrity, 0, {}, {}, std::move(text), {}}; }
    static PlaudError login(std::string text) { return {Kind::login, 0, {}, {}, std::move(text), {}}; }
    static PlaudError io(std::string text) { return {Kind::io, 0, {}, {}, std::move(text), {}}; }
    static PlaudError notAuthenticated() { return {Kind::notAuthenticated, 0, {}, {}, {}, {}}; }
    static PlaudError linkExpired() { return {Kind::linkExpired, 0, {}, {}, {}, {}}; }

    Kind kind() const { return kind_; }
    // The HTTP status of `status`; 0 for every other case.
    int statusCode() const { return status_; }
    const std::optional<std::string>& detail() const { return detail_; }
    const std::string& subject() const { return subject_; }
    // The text of network, refusedLink, integrity, login and io; the message of parse.
    const std::string& text() const { return text_; }
    const RequestID& requestID() const { return requestID_; }

    bool isNotAuthenticated() const { return kind_ == Kind::unauthorized || kind_ == Kind::notAuthenticated; }
    bool isUnavailable() const {
        return kind_ == Kind::network || (kind_ == Kind::status && (status_ == 429 || status_ >= 500));
    }

    std::optional<Outcome> outcome() const override;

    bool operator==(const PlaudError& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && detail_ == other.detail_ &&
               subject_ == other.subject_ && text_ == other.text_ && requestID_ == other.requestID_;
    }

private:
    PlaudError(Kind kind, int status, std::optional<std::string> detail, std::string subject, std::string text,
               RequestID requestID)
        : kind_(kind),
          status_(status),
          detail_(std::move(detail)),
          subject_(std::move(subject)),
          text_(std::move(text)),
          requestID_(std::move(requestID)) {
        setDescription(describe());
    }
    std::string describe() const;

    Kind kind_;
    int status_;
    std::optional<std::string> detail_;
    std::string subject_;
    std::string text_;
    RequestID requestID_;
};

// The answer when its status is 200 to 299. Otherwise 404 is notFound, 401
// unauthorized and any other status `status` with the body's detail, each
// with the answer's request id.
HTTPResponse checkStatus(HTTPResponse response);

// The service's explanation in an error body: a "detail" text of at most 80
// bytes, or the first 80 characters of the "msg" of the first object in a
// "detail" list; none for anything else.
std::optional<std::string> plaudErrorDetail(std::string_view body);

}  // namespace ruvel
