/*
 * Builds the bytes of a JSON request and carries one HTTP exchange from URL to checked answer. A
 * body tree is sorted, written compactly and then slash-escaped, so equal trees give equal bytes
 * whatever order their distinct keys were added in. response() is exchange() plus the status
 * check, so both share the URL, header and retry handling. Failures on the way are rethrown as
 * ModelError with the provider attached.
 */
#include "Models/ModelHTTP.h"

#include <algorithm>

#include "Base/Text.h"
#include "HTTP/HTTPRequest.h"
#include "HTTP/TransportError.h"
#include "JSON/JSONWriter.h"

namespace ruvel {

namespace {

using json::JSONValue;

// Recurses through arrays as well as objects, so an object nested in a list is sorted too; scalars
// are left alone. The sort is stable, which keeps members with equal keys in their original
// relative order.
void sortKeys(JSONValue& value) {
    if (value.kind() == JSONValue::Kind::array) {
        for (auto& element : value.asArray()) sortKeys(element);
    } else if (value.kind() == JSONValue::Kind::object) {
        auto& members = value.asObject();
        for (auto& member : members) sortKeys(member.value);
        std::stable_sort(members.begin(), members.end(),
                         [](const JSONValue::Member& a, const JSONValue::Member& b) { return a.key < b.key; });
    }
}

}  // namespace

std::string ModelHTTP::requestBodyBytes(JSONValue tree) {
    sortKeys(tree);
    std::string compact;
    json::JSONWriter::write(tree, false, 0, compact);
    // Compact JSON holds "/" only inside strings, so every one is escaped here.
    std::string bytes;
    bytes.reserve(compact.size());
    for (char c : compact) {
        // The backslash goes in ahead of the slash: "a/b" leaves as a\/b, which a JSON parser
        // reads back as a/b.
        if (c == '/') bytes.push_back('\\');
        bytes.push_back(c);
    }
    return bytes;
}

HTTPResponse ModelHTTP::exchange(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                 const HTTPHeaders& headers, HTTPBody body, Duration timeout,
                                 std::stop_token stop) const {
    std::optional<std::string> url = requestURL(base + std::string(path), query);
    if (!url) throw ModelError::network(provider, "invalid base URL", TransportError::Kind::other);

    HTTPRequest request{std::string(method), std::move(*url), headers, std::move(body), timeout};
    // Set after the caller's headers were copied in, so these two values win over the caller's
    // own.
    request.headers.set("Accept", "application/json");
    request.headers.set("User-Agent", std::string(HTTP::userAgent));

    HTTPResponse answer;
    try {
        // The lambda borrows the request instead of moving from it, so a repeated attempt still
        // has its headers and body intact.
        answer = retry.send(sleeper, stop, [&] { return transport->send(request, stop); });
    } catch (const TransportError& error) {
        throw ModelError(error, provider);
    }
    return answer;
}

HTTPResponse ModelHTTP::response(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                 const HTTPHeaders& headers, HTTPBody body, Duration timeout,
                                 std::stop_token stop) const {
    HTTPResponse answer = exchange(method, path, query, headers, std::move(body), timeout, std::move(stop));
    if (!answer.isSuccess()) {
        throw ModelError::fromResponse(provider, answer.status, answer.body, answer.requestID());
    }
    return answer;
}

GenerateResult ModelHTTP::answer(std::string text, std::optional<std::string> requestID) const {
    // The trimmed text serves only this test; the result below carries the untrimmed one.
    if (trimmingWhitespace(text).empty()) {
        throw ModelError::answer(provider, ModelError::AnswerProblem::empty, std::move(requestID));
    }
    return {std::move(text), std::move(requestID)};
}

}  // namespace ruvel
