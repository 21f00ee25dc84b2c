#pragma once
// The calls to the Plaud token endpoint. Nothing here keeps state: the
// transport, the API base, the retry policy and the sleeper are handed in.
// Failures are PlaudErrors: notAuthenticated from a refresh means only a new
// login helps; Cancelled passes through unchanged.

#include <stop_token>
#include <string>
#include <string_view>

#include "HTTP/HTTPResponse.h"
#include "HTTP/RetryPolicy.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Plaud/PlaudRecords.h"

namespace ruvel {

struct Auth {
    Auth() = delete;

    static constexpr std::string_view refreshPath = "/oauth/third-party/access-token/refresh";

    // Exchanges the refresh token for new tokens: a form POST to the API base
    // (without a trailing "/") followed by refreshPath, with no Authorization
    // header, retried on 429, 5xx and network failures. 401 and 403 give
    // notAuthenticated; any other failed status gives `status`; a transport
    // failure after the retries `network`.
    static TokenResponse refresh(Transport& transport, std::string_view apiBase, const std::string& refreshToken,
                                 const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop = {});

    // The token answer in a response's body; failure: parse with the subject "token".
    static TokenResponse parseTokenResponse(const HTTPResponse& response);
};

}  // namespace ruvel
