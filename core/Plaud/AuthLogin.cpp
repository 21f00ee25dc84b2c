/*
 * Carries out the browser sign-in, the exchange of its code for tokens, and the logout. A login
 * binds the callback port, builds the authorisation page from that port and a fresh PKCE, opens
 * the browser, waits for the code, exchanges it and saves the tokens; each step needs the result
 * of the one before. BrowserOpening merges two reasons to stop the wait, the caller's request and
 * a browser that did not open. Errors of the transport and the token store are turned into
 * PlaudErrors on the way out.
 */
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>

#include "Base/Log.h"
#include "Base/ScopeExit.h"
#include "Config/Config.h"
#include "Config/ConfigDefaults.h"
#include "HTTP/TransportError.h"
#include "Plaud/Auth.h"
#include "Plaud/Base64URL.h"
#include "Plaud/CallbackServer.h"
#include "Plaud/PlaudClient.h"
#include "Plaud/PlaudError.h"

namespace ruvel {

namespace {

// The opener's report that no browser opened, shared with the opener, which
// may report after the login has ended. It stops the wait for the callback.
class BrowserOpening {
public:
    // If the caller has already asked to stop, the callback runs right here in the constructor, so
    // stop_ must exist by then.
    explicit BrowserOpening(std::stop_token caller) : forward_(std::move(caller), [this] { stop_.request_stop(); }) {}

    void fail(const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            // The first reason is kept; later reports do not replace it.
            if (!why_) why_ = why;
        }
        // Comes after the reason is stored, so that a wait ended by it finds the reason in
        // failure(). The lock is released first, because request_stop runs the registered
        // callbacks on this thread, and one that asked for failure() would block on the mutex.
        stop_.request_stop();
    }
    std::optional<std::string> failure() const {
        std::lock_guard lock(mutex_);
        return why_;
    }
    // Stops at the caller's request or at a failure.
    std::stop_token wait() const { return stop_.get_token(); }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> why_;
    std::stop_source stop_;
    // Must stay the last member: it is then built after stop_, which its callback uses, and
    // destroyed before it. Its destructor waits for a callback still running on another thread.
    std::stop_callback<std::function<void()>> forward_;
};

}  // namespace

LoginParameters LoginParameters::from(const Config& config) {
    // Filled by position. The first three are all strings, so a swapped pair would still compile.
    return {config.apiBase, config.authURL, config.clientID, Defaults::callbackPort, defaultTimeout};
}

std::ostream& operator<<(std::ostream& out, const LogoutResult& result) {
    if (auto failed = std::get_if<LogoutResult::RevokeFailed>(&result.value)) {
        return out << "revokeFailed(" << failed->description << ")";
    }
    return out << (std::holds_alternative<LogoutResult::NotLoggedIn>(result.value) ? "notLoggedIn" : "revoked");
}

std::string Auth::redirectURI(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + std::string(callbackPath);
}

URL Auth::authorizeURL(std::string_view authURL, const std::string& clientID, const std::string& redirectURI,
                       const PKCE& pkce) {
    auto url = URL::parse(authURL);
    if (!url) throw PlaudError::login("invalid authorization URL");
    // Only the challenge travels through the browser; the verifier behind it is sent later, by
    // exchangeCode. The state is the value login gives to waitForCode.
    return url->appendingQuery({{"client_id", clientID},
                                {"redirect_uri", redirectURI},
                                {"response_type", "code"},
                                {"code_challenge", pkce.challenge},
                                {"code_challenge_method", "S256"},
                                {"state", pkce.state}});
}

TokenSet Auth::login(const LoginParameters& parameters, const TokenStore& store, Transport& transport,
                     const WallClock& clock, const BrowserOpener& openBrowser, std::stop_token stop) {
    // Bound before the browser opens, so a busy port fails before anything shows.
    CallbackServer server = CallbackServer::bind(parameters.port);
    // Uses the port the server really has: when the parameters say 0, the system has chosen one.
    const std::string redirect = redirectURI(server.port());
    const PKCE pkce = PKCE::generate();
    const URL page = authorizeURL(parameters.authURL, parameters.clientID, redirect, pkce);
    // Shared with the callback below, so a report that arrives after login has returned still
    // reaches a living object.
    const auto opening = std::make_shared<BrowserOpening>(stop);
    std::stop_source ended;
    // Runs on return and on every exception, and is declared after `ended` so that it runs before
    // `ended` is destroyed.
    const ScopeExit endOpener([&ended] { ended.request_stop(); });
    openBrowser(page, [opening](const std::string& why) { opening->fail(why); }, ended.get_token());
    std::string code;
    try {
        code = server.waitForCode(pkce.state, parameters.timeout, opening->wait());
    } catch (const Cancelled&) {
        // A cancelled wait has two possible causes. With a stored reason and no request from the
        // caller, the browser is to blame and the login fails with that reason; if the caller also
        // asked to stop, the cancellation wins and passes through.
        if (const std::optional<std::string> why = opening->failure(); why && !stop.stop_requested()) {
            throw PlaudError::login("the browser could not be opened: " + *why);
        }
        throw;
    }
    // Free the port while the exchange runs.
    server.close();

    const TokenSet tokens = TokenSet::from(
        exchangeCode(transport, parameters.apiBase, parameters.clientID, redirect, code, pkce, stop), clock.now());
    try {
        store.save(tokens);
    } catch (const TokenStoreError& error) {
        throw PlaudError::io(error.description());
    }
    Log::auth.info("login succeeded");
    return tokens;
}

TokenResponse Auth::exchangeCode(Transport& transport, std::string_view apiBase, const std::string& clientID,
                                 const std::string& redirectURI, const std::string& code, const PKCE& pkce,
                                 std::stop_token stop) {
    const std::string url = std::string(apiBase) + std::string(tokenPath);
    // Checked before anything is sent, so a malformed API base is reported as such and not as a
    // transport failure.
    if (!URL::parse(url)) throw PlaudError::network("invalid request URL");
    const HTTPRequest request{
        "POST",
        url,
        {{"Accept", "application/json"},
         {"Authorization", "Basic " + base64Encode(clientID + ":")},
         {"Content-Type", "application/x-www-form-urlencoded"},
         {"User-Agent", std::string(HTTP::userAgent)}},
        HTTPBody::form(
            {{"code", code}, {"redirect_uri", redirectURI}, {"code_verifier", pkce.verifier}, {"state", pkce.state}})};
    HTTPResponse response;
    try {
        response = transport.send(request, stop);
    } catch (const TransportError& error) {
        throw PlaudError::network(error.message());
    }
    if (!response.isSuccess()) {
        // The detail and the request ID are added only when present, as in "token exchange
        // rejected with HTTP 400 (request id 7); the client ID may not be accepted".
        std::string text = "token exchange rejected with HTTP " + std::to_string(response.status);
        if (auto detail = plaudErrorDetail(response.body)) text += " (" + *detail + ")";
        if (auto id = response.requestID()) text += " (request id " + *id + ")";
        throw PlaudError::login(text + "; the client ID may not be accepted");
    }
    return parseTokenResponse(response);
}

LogoutResult Auth::logout(const TokenStore& store, const std::string& apiBase, Transport& transport,
                          const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop) {
    // Shared by both ways out below. A file that cannot be deleted throws io, which then replaces
    // the result of the revoke.
    auto deleteTokens = [&] {
        try {
            store.remove();
        } catch (const TokenStoreError& error) {
            throw PlaudError::io(error.description());
        }
    };
    std::optional<TokenSet> tokens;
    try {
        tokens = store.load();
    } catch (const TokenStoreError& error) {
        throw PlaudError::io(error.description());
    }
    // Without stored tokens there is no session to revoke, so nothing is sent.
    if (!tokens) return {LogoutResult::NotLoggedIn{}};

    PlaudClient client(apiBase, store, *tokens, transport, transport,
                       {Duration::zero(), retry, sleeper, LinkPolicy::strict, false, WallClock::system()});
    try {
        client.revoke(stop);
    } catch (const PlaudError& error) {
        Log::auth.error("revoke failed; deleting tokens anyway: %s", error.description());
        deleteTokens();
        return {LogoutResult::RevokeFailed{error.description()}};
    }
    Log::auth.info("session revoked");
    deleteTokens();
    return {LogoutResult::Revoked{}};
}

}  // namespace ruvel
