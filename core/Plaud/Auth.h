#pragma once
// The program's side of the Plaud sign-in (OAuth 2.0 authorisation code with
// PKCE through the browser and a loopback callback), the token calls and the
// logout. Nothing here keeps state: the transport, the clock, the browser
// opener, the token store, the retry policy and the sleeper are handed in.
// Failures are PlaudErrors: notAuthenticated from a refresh means only a new
// login helps; Cancelled passes through unchanged.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "Base/Duration.h"
#include "HTTP/HTTPResponse.h"
#include "HTTP/RetryPolicy.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "HTTP/URL.h"
#include "Plaud/PKCE.h"
#include "Plaud/PlaudRecords.h"
#include "Plaud/TokenStore.h"
#include "Time/WallClock.h"

namespace ruvel {

struct Config;

// What a login needs.
struct LoginParameters {
    std::string apiBase;  // the Plaud API base, without a trailing "/"
    std::string authURL;  // the authorisation page
    std::string clientID;
    std::uint16_t port = 0;  // of the callback; 0 lets the system choose
    Duration timeout;        // how long to wait for the browser

    static constexpr Duration defaultTimeout = Duration::seconds(120);

    // The configuration's endpoints and client identifier, the default
    // callback port and the default time-out.
    static LoginParameters from(const Config& config);

    bool operator==(const LoginParameters&) const = default;
};

// How a logout ended. After revoked and revokeFailed the token file is gone;
// notLoggedIn means there was none.
struct LogoutResult {
    struct RevokeFailed {
        std::string description;  // of the revoke's error
        bool operator==(const RevokeFailed&) const = default;
    };
    struct NotLoggedIn {
        bool operator==(const NotLoggedIn&) const = default;
    };
    struct Revoked {
        bool operator==(const Revoked&) const = default;
    };

    std::variant<RevokeFailed, NotLoggedIn, Revoked> value;

    bool operator==(const LogoutResult&) const = default;
};

// "revokeFailed(<description>)", "notLoggedIn" or "revoked".
std::ostream& operator<<(std::ostream& out, const LogoutResult& result);

struct Auth {
    Auth() = delete;

    // Why the browser did not open ("xdg-open exited with status 3"); may be
    // called from any thread, at any time, and after the login has ended.
    using BrowserFailed = std::function<void(const std::string& why)>;
    // Opens the default browser on a URL, and tells `failed` when it could
    // not; may be called from any thread. `ended` is stopped when the login
    // ends, however it ends: an opener still running then ends with it.
    using BrowserOpener = std::function<void(const URL&, BrowserFailed failed, std::stop_token ended)>;

    static constexpr std::string_view callbackPath = "/auth/callback";
    static constexpr std::string_view tokenPath = "/oauth/third-party/access-token";
    static constexpr std::string_view refreshPath = "/oauth/third-party/access-token/refresh";

    // "http://localhost:<port>/auth/callback": the name reaches both the
    // IPv4 and the IPv6 listener.
    static std::string redirectURI(std::uint16_t port);

    // The authorisation page with client_id, redirect_uri, response_type,
    // code_challenge, code_challenge_method and state after its own query.
    // Failure: login "invalid authorization URL" for a text without a scheme or host.
    static URL authorizeURL(std::string_view authURL, const std::string& clientID, const std::string& redirectURI,
                            const PKCE& pkce);

    // Binds the callback port, opens the browser once, waits for the
    // callback, frees the port, exchanges the code and saves the tokens.
    // The opener is not called when binding or building the URL fails. A
    // browser that could not open ends the wait at once: login "the browser
    // could not be opened: <why>". After a failure nothing is written and the
    // port is free. The opener's `ended` stops when the login returns or throws.
    static TokenSet login(const LoginParameters& parameters, const TokenStore& store, Transport& transport,
                          const WallClock& clock, const BrowserOpener& openBrowser, std::stop_token stop = {});

    // One POST of the code with the client's Basic credentials (an empty
    // secret), never retried. Failures: network for the transport, login
    // "token exchange rejected with HTTP ..." for a failed status, parse
    // "token" for an unreadable answer.
    static TokenResponse exchangeCode(Transport& transport, std::string_view apiBase, const std::string& clientID,
                                      const std::string& redirectURI, const std::string& code, const PKCE& pkce,
                                      std::stop_token stop = {});

    // Revokes the stored session and deletes tokens.json, also when the
    // revoke fails. Token file failures are io; a cancelled revoke keeps the file.
    static LogoutResult logout(const TokenStore& store, const std::string& apiBase, Transport& transport,
                               const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop = {});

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
