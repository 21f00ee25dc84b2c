/*
 * Trades a refresh token for a new token response with one form POST, sent through the retry
 * policy, and sorts every failure it handles into a PlaudError kind. A success body goes on to
 * parseTokenResponse, which adds the request ID to a decoding failure.
 */
#include "HTTP/TransportError.h"
#include "HTTP/URL.h"
#include "JSON/DecodingError.h"
#include "Plaud/Auth.h"
#include "Plaud/PlaudError.h"

namespace ruvel {

TokenResponse Auth::refresh(Transport& transport, std::string_view apiBase, const std::string& refreshToken,
                            const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop) {
    std::string url = std::string(apiBase) + std::string(refreshPath);
    // Checked before the retry policy runs, so an unusable base address fails at once.
    if (!URL::parse(url)) throw PlaudError::network("invalid request URL");
    HTTPRequest request{"POST",
                        url,
                        {{"Accept", "application/json"},
                         {"Content-Type", "application/x-www-form-urlencoded"},
                         {"User-Agent", std::string(HTTP::userAgent)}},
                        HTTPBody::form({{"refresh_token", refreshToken}})};
    HTTPResponse response;
    try {
        response = retry.send(sleeper, stop, [&] { return transport.send(request, stop); });
    } catch (const TransportError& error) {
        throw PlaudError::network(error.message());
    }
    if (response.isSuccess()) return parseTokenResponse(response);
    // PlaudClient::performRefresh removes the stored tokens on exactly this kind, so a passing
    // failure must not be reported as notAuthenticated.
    if (response.status == 401 || response.status == 403) throw PlaudError::notAuthenticated();
    throw PlaudError::status(response.status, plaudErrorDetail(response.body), response.requestID());
}

TokenResponse Auth::parseTokenResponse(const HTTPResponse& response) {
    try {
        return decodeRecord<TokenResponse>(response.body);
    } catch (const json::DecodingError& error) {
        throw PlaudError::parse("token", error.description(), response.requestID());
    }
}

}  // namespace ruvel
