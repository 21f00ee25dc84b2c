#pragma once
// The HTTP and JSON layer every model client sends its requests through. A
// client builds its body (jsonBody), sends it (response: a 2xx answer or a
// ModelError, after the retry policy has run), decodes the answer into its
// own type (decode) and turns the answer text into a result (answer). Every
// failure is a ModelError naming the provider; Cancelled passes through.
// A request whose URL or body cannot be built is never sent.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Duration.h"
#include "Base/Error.h"
#include "HTTP/HTTPBody.h"
#include "HTTP/HTTPHeaders.h"
#include "HTTP/HTTPResponse.h"
#include "HTTP/RequestURL.h"
#include "HTTP/RetryPolicy.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "JSON/DecodingError.h"
#include "JSON/JSONValue.h"
#include "JSON/SerdeJSON.h"
#include "Models/ModelClient.h"
#include "Models/ModelError.h"

namespace ruvel {

struct ModelHTTP {
    ModelProvider provider;
    std::string base;                      // no trailing "/": paths such as "/v1/models" are appended as they stand
    std::shared_ptr<Transport> transport;  // shared by every copy
    RetryPolicy retry;
    Sleeper sleeper;

    // A request body: compact JSON, the members of every object in ascending
    // key order, "/" escaped as "\/", as "application/json". Writing cannot
    // fail (ill-formed UTF-8 becomes U+FFFD); a value whose own encode() throws
    // fails with the network error "cannot build the request body".
    template <class T>
    HTTPBody jsonBody(const T& value) const {
        json::JSONValue tree;
        try {
            tree = json::SerdeJSON::encodeValue(value);
        } catch (const Error&) {
            throw ModelError::network(provider, "cannot build the request body", TransportError::Kind::other);
        }
        return HTTPBody::data(requestBodyBytes(std::move(tree)), "application/json");
    }

    // Sends base + path with the query items, the client's headers (then
    // "Accept: application/json" and "User-Agent: ruvel/0.1.1", each replacing
    // a field of its name in place), the body and the time-out, through the
    // retry policy. Returns a 2xx answer. Failures: the network error "invalid
    // base URL" (nothing sent), the network error of a transport failure, the
    // classified api error of any other status.
    HTTPResponse response(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                          const HTTPHeaders& headers, HTTPBody body, Duration timeout, std::stop_token stop) const;
    // The same exchange, returning the final answer whatever its status, for
    // a caller that judges statuses itself. Failures: "invalid base URL" and
    // the network error of a transport failure.
    HTTPResponse exchange(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                          const HTTPHeaders& headers, HTTPBody body, Duration timeout, std::stop_token stop) const;

    // Reads a 2xx body into the client's answer type; fails with the parse
    // error "unexpected <what> response from <Provider>: <decoding text>".
    template <class Answer>
    Answer decode(std::string_view body, std::string_view what, const std::optional<std::string>& requestID) const {
        try {
            return json::SerdeJSON::decode<Answer>(body);
        } catch (const json::DecodingError& error) {
            throw ModelError::parse(provider, std::string(what), json::describeDecodingError(error), requestID);
        }
    }

    // The text unchanged, surrounding white space included; a text of white
    // space only fails with the answer problem `empty`.
    GenerateResult answer(std::string text, std::optional<std::string> requestID) const;

    // The compact bytes of a request body, as jsonBody() sends them.
    static std::string requestBodyBytes(json::JSONValue tree);
};

}  // namespace ruvel
