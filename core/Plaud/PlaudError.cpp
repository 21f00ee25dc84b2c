/*
 * Produces the text and outcome of a PlaudError and turns a failed HTTP answer into one. The
 * constructor calls describe after the fields are set, so the description is fixed from creation
 * on. checkStatus lets a success through and throws otherwise; it reads the body for a detail just
 * for statuses other than 401 and 404.
 */
#include "Plaud/PlaudError.h"

#include "Base/Text.h"
#include "JSON/In.h"

namespace ruvel {

namespace {

// The two limits differ in unit and effect: a text detail over 80 bytes is dropped whole, while a
// list message is cut after 80 characters, which may take more than 80 bytes.
constexpr std::size_t maxDetailBytes = 80;
constexpr std::size_t maxMessageCharacters = 80;

std::string requestIDSuffix(const PlaudError::RequestID& requestID) {
    return requestID ? " (request id " + *requestID + ")" : "";
}

std::string leadingCharacters(const std::string& text, std::size_t count) {
    auto pieces = graphemes(text);
    if (pieces.size() <= count) return text;
    // The pieces are views into `text`, so the start of the first one left out, pieces[80] for a
    // count of 80, is the byte offset of the cut. No character is split.
    return text.substr(0, static_cast<std::size_t>(pieces[count].data() - text.data()));
}

}  // namespace

std::string PlaudError::describe() const {
    switch (kind_) {
    case Kind::unauthorized: return "access token rejected (HTTP 401)" + requestIDSuffix(requestID_);
    case Kind::notFound: return "not found (HTTP 404)" + requestIDSuffix(requestID_);
    case Kind::status:
        return "HTTP " + std::to_string(status_) + (detail_ ? ": " + *detail_ : "") + requestIDSuffix(requestID_);
    case Kind::network: return "network error: " + text_;
    case Kind::parse: return "unexpected " + subject_ + " response: " + text_ + requestIDSuffix(requestID_);
    case Kind::refusedLink: return "refusing to fetch link: " + text_;
    case Kind::integrity: return "download integrity check failed: " + text_;
    case Kind::login: return "login failed: " + text_;
    case Kind::io: return "i/o error: " + text_;
    case Kind::notAuthenticated: return "not authenticated; log in to Plaud";
    case Kind::linkExpired: return "storage link rejected (HTTP 403); it has probably expired";
    }
    return text_;
}

std::optional<Outcome> PlaudError::outcome() const {
    // The two tests cover different kinds, so their order does not matter. A 429 or 503 is
    // unavailable, a 401 notAuthenticated, and a 404 has no outcome.
    if (isUnavailable()) return Outcome::unavailable;
    if (isNotAuthenticated()) return Outcome::notAuthenticated;
    return std::nullopt;
}

HTTPResponse checkStatus(HTTPResponse response) {
    if (response.isSuccess()) return response;
    switch (response.status) {
    case 404: throw PlaudError::notFound(response.requestID());
    case 401: throw PlaudError::unauthorized(response.requestID());
    default: throw PlaudError::status(response.status, plaudErrorDetail(response.body), response.requestID());
    }
}

std::optional<std::string> plaudErrorDetail(std::string_view body) {
    try {
        json::In root = json::In::parse(body);
        if (!root.isObject()) return std::nullopt;
        auto detail = root.optional("detail");
        if (!detail) return std::nullopt;
        if (!detail->isObject() && !detail->isArray()) {
            // A number or other non-text value makes string() throw, which ends in the catch below
            // as no detail.
            std::string text = detail->string();
            if (text.size() > maxDetailBytes) return std::nullopt;
            return text;
        }
        if (!detail->isArray()) return std::nullopt;
        auto items = detail->array();
        if (items.empty() || !items.front().isObject()) return std::nullopt;
        auto message = items.front().optional("msg");
        if (!message) return std::nullopt;
        return leadingCharacters(message->string(), maxMessageCharacters);
    } catch (const json::DecodingError&) {
        // Anything but the shapes above carries no detail worth showing.
        return std::nullopt;
    }
}

}  // namespace ruvel
