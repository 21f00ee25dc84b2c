/*
 * Tests login, logout and the PKCE values against a fake service on loopback and a fake browser.
 * SignIn and SignOut each bundle a fake service, a temporary folder, a token store and a stop
 * source, so a test changes one ingredient, runs the real Auth call and then looks at what is
 * left: the stored tokens, the requests the service saw, the log and the port. Login goes from
 * opening the browser through the callback and code exchange to the store; logout goes from the
 * store through the revoke request to deletion. The remaining tests check URL building, defaults,
 * challenges and printing without a login.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/Error.h"
#include "Config/Config.h"
#include "HTTP/CurlTransport.h"
#include "LoopbackSockets.h"
#include "Plaud/Auth.h"
#include "Plaud/CallbackServer.h"
#include "Plaud/PlaudError.h"
#include "PlaudClientFixture.h"
#include "Support/FakeBrowser.h"
#include "Support/FakePlaud.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::FakePlaud;
using test::ScriptedReply;
using test::thrown;

using Fields = test::FormFields;
using test::fieldNames;
using test::fieldValue;
using test::formFields;

// Tells whether the port can be bound right now by binding it. The server is a temporary,
// destroyed at the end of the statement, so the probe does not hold the port itself. Any
// PlaudError from the bind counts as not free.
bool portIsFree(std::uint16_t port) {
    try {
        CallbackServer::bind(port);
        return true;
    } catch (const PlaudError&) {
        return false;
    }
}

// Differs in each token and in the time from what the fake service hands out, so a failed login
// that overwrote the store would show.
const TokenSet oldTokens{"old-access", "old-refresh", "bearer", 1'600'000'000'000};

// A login against the fake service, with a fake browser that follows the
// redirect the way the service would.
struct SignIn {
    // Members are initialised from top to bottom: the transport and the store need the folder, and
    // the parameters need the running service's address. Reordering them would use members before
    // they exist.
    FakePlaud plaud;
    test::TempDir dir;
    CurlTransport api = CurlTransport::api(dir.path());
    TokenStore store{dir / "app" / "tokens.json"};
    LoginParameters parameters{plaud.apiBase(), "https://auth.example/oauth?lang=en", "client-1", test::freePort(),
                               Duration::seconds(5)};
    // The clock the login reads, held still. Its milliseconds end up in the saved set:
    // 1'700'000'000 s plus 250'000'000 ns gives 1'700'000'000'250.
    const Timestamp now{1'700'000'000, 250'000'000};
    std::stop_source stop;
    test::FakeBrowser browser;
    // Why the desktop's opener fails, told from a thread of its own a little later; none: it opens the browser.
    std::optional<std::string> openerFails;
    // Destroying a jthread joins it, and members go in reverse order, so this thread has ended
    // before the browser, the stop source and the service are torn down.
    std::jthread opener;
    // What the opener was told of the login's end, and whether the login had ended when it was called.
    std::optional<std::stop_token> openerEnded;
    bool endedBeforeOpening = false;

    // Runs the real login with this fixture's parts, passing on its tokens or its exception. The
    // opener handed to it plays one of two roles, depending on openerFails: a working browser, or
    // one that reports failure through the callback.
    TokenSet login() {
        // Called on both ways out, after a return and after a throw, before the test gets to look
        // at the browser.
        auto finish = [&] { browser.finish(); };
        const auto open = [this](const URL& url, const Auth::BrowserFailed& failed, std::stop_token ended) {
            // Must be read before the move on the next line: a moved-from stop_token has no state
            // and would answer false whatever happened.
            endedBeforeOpening = ended.stop_requested();
            openerEnded = std::move(ended);
            // With openerFails set, the fake browser is not touched, so no callback can arrive and
            // the reported failure has to end the wait.
            if (!openerFails) return browser.open(url);
            // The callback and the reason are captured by value, because the thread outlives this
            // call and the references passed to it.
            opener = std::jthread([failed, why = *openerFails] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                failed(why);
            });
        };
        try {
            TokenSet tokens = Auth::login(parameters, store, api, WallClock::fixed(now), open, stop.get_token());
            finish();
            return tokens;
        } catch (...) {
            // The rethrow keeps the exception's type, so Cancelled and PlaudError reach the test
            // unchanged.
            finish();
            throw;
        }
    }
    // Runs a login that is expected to fail and gives its PlaudError for comparison; the tokens of
    // a login that succeeds are dropped. Cancellation is a different type and is tested with
    // EXPECT_THROW instead.
    std::optional<PlaudError> failure() {
        return thrown<PlaudError>([&] { login(); });
    }
};

TEST(AuthLogin, SignsInThroughTheBrowserAndSavesTheTokens) {
    SignIn signIn;
    test::LogCapture log;
    const TokenSet tokens = signIn.login();
    EXPECT_EQ(tokens, (TokenSet{"access-2", "refresh-2", "bearer", 1'700'000'000'250}));
    EXPECT_EQ(signIn.store.load(), tokens);
    EXPECT_EQ(log.lines("auth"), std::vector<std::string>{"login succeeded"});

    // The browser was opened once, on the page with its own query kept and the six fields after it.
    ASSERT_EQ(signIn.browser.opened().size(), 1u);
    const URL page = signIn.browser.opened()[0];
    EXPECT_EQ(page.host(), "auth.example");
    EXPECT_EQ(page.path(), "/oauth");
    const Fields fields = formFields(page.query().value_or(""));
    EXPECT_EQ(fieldNames(fields), (std::vector<std::string>{"lang", "client_id", "redirect_uri", "response_type",
                                                            "code_challenge", "code_challenge_method", "state"}));
    // The port is picked afresh for each fixture, so the expected address has to be built from it.
    const std::string redirect = "http://localhost:" + std::to_string(signIn.parameters.port) + "/auth/callback";
    EXPECT_EQ(fieldValue(fields, "client_id"), "client-1");
    EXPECT_EQ(fieldValue(fields, "redirect_uri"), redirect);
    EXPECT_EQ(fieldValue(fields, "response_type"), "code");
    EXPECT_EQ(fieldValue(fields, "code_challenge_method"), "S256");
    ASSERT_TRUE(signIn.browser.answer());
    EXPECT_EQ(signIn.browser.answer()->status, 200);
    EXPECT_NE(signIn.browser.answer()->body.find("Ruvel is logged in."), std::string::npos);

    // One exchange: the same redirect URI, the verifier behind the challenge, the client's Basic credentials.
    auto exchanges = signIn.plaud.requests("POST", FakePlaud::tokenPath);
    ASSERT_EQ(exchanges.size(), 1u);
    const auto& exchange = exchanges[0];
    // Collects just these four headers in the order they were sent. Others the transport adds do
    // not matter, but a missing, repeated or swapped one of the four makes the list differ.
    std::vector<std::string> order;
    for (const auto& field : exchange.headers) {
        for (const char* name : {"Accept", "Authorization", "Content-Type", "User-Agent"}) {
            if (field.name == name) order.push_back(name);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Accept", "Authorization", "Content-Type", "User-Agent"}));
    EXPECT_EQ(exchange.headers.value("Authorization"), "Basic Y2xpZW50LTE6");
    EXPECT_EQ(exchange.headers.value("Accept"), "application/json");
    EXPECT_EQ(exchange.headers.value("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(exchange.headers.value("User-Agent"), "ruvel/0.1.1");
    const Fields form = formFields(exchange.body);
    EXPECT_EQ(fieldNames(form), (std::vector<std::string>{"code", "redirect_uri", "code_verifier", "state"}));
    EXPECT_EQ(fieldValue(form, "code"), "the-code");
    EXPECT_EQ(fieldValue(form, "redirect_uri"), redirect);
    // The verifier is generated anew for each login and cannot be compared with a fixed text.
    // Hashing the one sent in the exchange must give the challenge the browser carried earlier.
    EXPECT_EQ(PKCE::challengeFor(fieldValue(form, "code_verifier")), fieldValue(fields, "code_challenge"));
    EXPECT_EQ(fieldValue(form, "state"), fieldValue(fields, "state"));

    EXPECT_TRUE(portIsFree(signIn.parameters.port));
}

TEST(AuthLogin, FailedLoginWritesNothingAndFreesThePort) {
    struct Case {
        std::string name;
        // What the browser brings back. A query with {state} gets past the state check and reaches
        // the exchange, while the forged one is stopped before it, hence the counts of 1 and 0.
        std::optional<std::string> callbackQuery;
        // Queued as the service's next token reply; left empty where the login must fail before
        // asking for one.
        std::optional<ScriptedReply> exchange;
        std::string description;  // of the error; a parse error's is matched up to its reading message
        std::size_t exchanges;
    };
    const std::vector<Case> cases = {
        {"denied in the browser",
         "error=access_denied&error_description=User+denied",
         {},
         "login failed: authorization denied: access_denied User denied",
         0},
        {"state mismatch",
         "code=the-code&state=forged",
         {},
         "login failed: state mismatch in callback; login rejected",
         0},
        {"exchange rejected", "code=the-code&state={state}",
         ScriptedReply::answer(400, R"({"detail":"invalid_client"})", {{"X-Request-ID", "req-7"}}),
         "login failed: token exchange rejected with HTTP 400 (invalid_client) (request id req-7); the client ID may "
         "not be accepted",
         1},
        {"exchange unavailable is not retried", "code=the-code&state={state}", ScriptedReply::answer(503, "busy"),
         "login failed: token exchange rejected with HTTP 503; the client ID may not be accepted", 1},
        {"exchange answer unreadable", "code=the-code&state={state}", ScriptedReply::answer(200, R"({"token":"x"})"),
         "unexpected token response: ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case gives each its own service, folder and port, so queued replies
        // and request counts do not carry over.
        SignIn signIn;
        signIn.store.save(oldTokens);
        signIn.browser.setCallbackQuery(c.callbackQuery);
        if (c.exchange) signIn.plaud.enqueue("POST", FakePlaud::tokenPath, *c.exchange);
        auto error = signIn.failure();
        // Guards the dereference below. Being an ASSERT, it leaves the whole test, so later cases
        // are not run after it fails.
        ASSERT_TRUE(error);
        // Compares the expected text as a prefix. For the unreadable answer that is the first 27
        // characters, up to the parser's own message; an error shorter than the expected text
        // still fails.
        EXPECT_EQ(error->description().substr(0, c.description.size()), c.description);
        EXPECT_EQ(signIn.browser.opened().size(), 1u);
        EXPECT_EQ(signIn.plaud.requests("POST", FakePlaud::tokenPath).size(), c.exchanges);
        EXPECT_EQ(signIn.store.load(), oldTokens);
        EXPECT_TRUE(portIsFree(signIn.parameters.port));
    }
}

TEST(AuthLogin, BrowserThatNeverComesBackTimesOut) {
    SignIn signIn;
    signIn.browser.setCallbackQuery(std::nullopt);
    // Short, so that the test waits a fifth of a second in place of the fixture's five seconds.
    signIn.parameters.timeout = Duration::milliseconds(200);
    EXPECT_EQ(signIn.failure(), PlaudError::login("timed out waiting for the browser"));
    EXPECT_EQ(signIn.browser.opened().size(), 1u);
    EXPECT_EQ(signIn.store.load(), std::nullopt);
    EXPECT_TRUE(portIsFree(signIn.parameters.port));
}

// A browser that cannot open ends the wait at once, not at its deadline.
TEST(AuthLogin, ABrowserThatCannotOpenEndsTheLogin) {
    SignIn signIn;
    signIn.openerFails = "xdg-open exited with status 3";
    // Far beyond the opener's 50 ms. If the reported failure were ignored, the login would run
    // into this deadline and end with the timeout text, which fails the comparison below.
    signIn.parameters.timeout = Duration::seconds(60);
    EXPECT_EQ(signIn.failure(), PlaudError::login("the browser could not be opened: xdg-open exited with status 3"));
    EXPECT_EQ(signIn.store.load(), std::nullopt);
    EXPECT_TRUE(signIn.plaud.requests().empty());
    EXPECT_TRUE(portIsFree(signIn.parameters.port));
}

// What the opener started (a hung xdg-open) goes with the login, however the login ends.
TEST(AuthLogin, TheOpenerIsToldWhenTheLoginEnds) {
    enum class Ending { signedIn, denied, timedOut, cancelled, browserFailed };
    for (const Ending ending :
         {Ending::signedIn, Ending::denied, Ending::timedOut, Ending::cancelled, Ending::browserFailed}) {
        SCOPED_TRACE(static_cast<int>(ending));
        SignIn signIn;
        // Zero makes the deadline pass at once for the timeout case. The others get a minute, so
        // that their own cause ends the login first.
        signIn.parameters.timeout = Duration::seconds(ending == Ending::timedOut ? 0 : 60);
        if (ending == Ending::denied) signIn.browser.setCallbackQuery("error=access_denied");
        // Both endings need a browser that stays silent; a callback could otherwise complete the
        // login first.
        if (ending == Ending::timedOut || ending == Ending::cancelled) signIn.browser.setCallbackQuery(std::nullopt);
        if (ending == Ending::browserFailed) signIn.openerFails = "xdg-open exited with status 3";
        // Stopped before the login even starts. The opener must still be called, and its token
        // must not yet read as ended, so it cannot simply be the caller's own token passed
        // through.
        if (ending == Ending::cancelled) signIn.stop.request_stop();
        // Success and both kinds of exception are accepted here, since the test is about the
        // opener's token and not about the outcome.
        try {
            signIn.login();
        } catch (const PlaudError&) {
        } catch (const Cancelled&) {
        }
        ASSERT_TRUE(signIn.openerEnded.has_value());
        EXPECT_FALSE(signIn.endedBeforeOpening);
        EXPECT_TRUE(signIn.openerEnded->stop_requested());
    }
}

TEST(AuthLogin, BrowserIsNotOpenedWhenTheLoginCannotStart) {
    // Holds its port for the whole test, so the busy case meets a port that is really taken.
    std::optional<test::TestListener> holder(std::in_place);
    const std::string busy = std::to_string(holder->port());
    struct Case {
        std::string authURL;
        bool busyPort;
        std::string text;
    };
    // Besides the busy port, the cases are addresses that lack a scheme, a host or both. All must
    // fail before the browser opens or a request goes out.
    const std::vector<Case> cases = {
        {"https://auth.example/oauth", true,
         "port " + busy + " is in use; find the process with `lsof -nP -iTCP:" + busy + " -sTCP:LISTEN`"},
        {"", false, "invalid authorization URL"},
        {"auth.example/oauth", false, "invalid authorization URL"},
        {"https://", false, "invalid authorization URL"},
        {"/oauth?x=1", false, "invalid authorization URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authURL);
        SignIn signIn;
        signIn.parameters.authURL = c.authURL;
        if (c.busyPort) signIn.parameters.port = holder->port();
        EXPECT_EQ(signIn.failure(), PlaudError::login(c.text));
        EXPECT_TRUE(signIn.browser.opened().empty());
        EXPECT_TRUE(signIn.plaud.requests().empty());
        // In the busy case the listener above still holds the port, so the probe would rightly
        // report it as taken.
        if (!c.busyPort) {
            EXPECT_TRUE(portIsFree(signIn.parameters.port));
        }
    }
}

TEST(AuthLogin, StopRequestCancelsTheWait) {
    SignIn signIn;
    signIn.browser.setCallbackQuery(std::nullopt);
    // Declared after the fixture and therefore joined before it is destroyed, which keeps the
    // captured reference valid. The stop comes after 100 ms, well inside the five-second timeout.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        signIn.stop.request_stop();
    });
    EXPECT_THROW(signIn.login(), Cancelled);
    EXPECT_EQ(signIn.store.load(), std::nullopt);
    EXPECT_TRUE(portIsFree(signIn.parameters.port));
}

TEST(AuthLogin, TokenFileThatCannotBeWrittenIsAnIOError) {
    SignIn signIn;
    // A plain file stands where the store needs a folder, so tokens.json cannot be created beneath
    // it. The sign-in itself goes through, and saving is the step that fails.
    test::writeFile(signIn.dir / "blocker", "a file where the folder should be");
    signIn.store = TokenStore(signIn.dir / "blocker" / "tokens.json");
    auto error = signIn.failure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PlaudError::Kind::io);
    // rfind with position 0 can match just at the start, so this is a prefix test; the rest of the
    // message comes from the failed write.
    EXPECT_EQ(error->description().rfind("i/o error: ", 0), 0u) << error->description();
    // The login already holds this token when saving fails, and the error text must not give it
    // away.
    EXPECT_EQ(error->description().find("access-2"), std::string::npos);
}

TEST(AuthExchange, RequestThatCannotGoOut) {
    test::TempDir dir;
    CurlTransport api = CurlTransport::api(dir.path());
    const PKCE pkce("verifier", "state");
    EXPECT_EQ(thrown<PlaudError>([&] { Auth::exchangeCode(api, "not a url", "client", "r", "code", pkce); }),
              PlaudError::network("invalid request URL"));
    // The address is well formed but nothing should be listening on a port just found free, so the
    // request fails on connecting. Its kind is compared and not its text.
    auto unreachable = thrown<PlaudError>([&] {
        Auth::exchangeCode(api, "http://127.0.0.1:" + std::to_string(test::freePort()), "client", "r", "code", pkce);
    });
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->kind(), PlaudError::Kind::network);
}

TEST(AuthURLs, RedirectAndAuthorizationURL) {
    EXPECT_EQ(Auth::redirectURI(8199), "http://localhost:8199/auth/callback");
    const PKCE pkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "c3RhdGUtMTIzNDU2Nzg5MA");
    // The space in "client 1" becomes a plus, and the redirect's colons and slashes become %3A and
    // %2F, so that the nested URL stays one field value.
    const std::string fields =
        "client_id=client+1&redirect_uri=http%3A%2F%2Flocalhost%3A8199%2Fauth%2Fcallback&response_type=code"
        "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
        "&state=c3RhdGUtMTIzNDU2Nzg5MA";
    struct Case {
        std::string authURL;
        std::string url;
    };
    // An existing query is kept byte for byte and joined with an ampersand, an empty one gets no
    // stray ampersand, and a fragment stays behind the added query, where a URL requires it.
    const std::vector<Case> cases = {
        {"https://auth.example/oauth", "https://auth.example/oauth?" + fields},
        {"https://auth.example/oauth?", "https://auth.example/oauth?" + fields},
        {"https://auth.example/oauth?lang=en%20GB", "https://auth.example/oauth?lang=en%20GB&" + fields},
        {"https://auth.example/oauth#top", "https://auth.example/oauth?" + fields + "#top"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Auth::authorizeURL(c.authURL, "client 1", Auth::redirectURI(8199), pkce).text(), c.url) << c.authURL;
    }
}

TEST(LoginParameters, FromTheConfiguration) {
    test::TempDir home;
    const Config config = Config::defaults(home.path());
    // Address, page and client come from the configuration, while the port 8199 and the 120
    // seconds are spelled out, so changing either default fails here.
    EXPECT_EQ(LoginParameters::from(config),
              (LoginParameters{config.apiBase, config.authURL, config.clientID, 8199, Duration::seconds(120)}));
}

TEST(PKCE, ChallengeOfTheRFC7636Example) {
    EXPECT_EQ(PKCE::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The constructor takes verifier and state and works out the challenge itself, so the two
    // cannot disagree.
    const PKCE pkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "s");
    EXPECT_EQ(pkce.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, GeneratedValuesAreFreshURLSafeTexts) {
    // True when no character falls outside the base64url alphabet, which also rules out '='
    // padding. An empty text would pass, so the lengths are checked separately.
    auto urlSafe = [](const std::string& text) {
        return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
    };
    const PKCE first = PKCE::generate();
    const PKCE second = PKCE::generate();
    for (const PKCE* pkce : {&first, &second}) {
        EXPECT_EQ(pkce->verifier.size(), 43u);
        // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that takes 43
        // characters without padding.
        EXPECT_EQ(pkce->challenge.size(), 43u);
        EXPECT_EQ(pkce->state.size(), 22u);
        EXPECT_TRUE(urlSafe(pkce->verifier) && urlSafe(pkce->challenge) && urlSafe(pkce->state));
        EXPECT_EQ(pkce->challenge, PKCE::challengeFor(pkce->verifier));
    }
    // Two calls in a row must differ, or a verifier or state could be reused from one login to the
    // next.
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_NE(first.state, second.state);
}

TEST(PKCE, PrintsRedacted) {
    const PKCE pkce("verifier-secret", "state-secret");
    std::ostringstream out;
    out << pkce;
    EXPECT_EQ(out.str(), "PKCE(<redacted>)");
    EXPECT_EQ(pkce.description(), "PKCE(<redacted>)");
    // GoogleTest prints values this way in failure messages, so a failing comparison must not put
    // the secrets into the test output either.
    const std::string printed = ::testing::PrintToString(pkce);
    for (const std::string& secret : {pkce.verifier, pkce.challenge, pkce.state}) {
        EXPECT_EQ(printed.find(secret), std::string::npos);
    }
}

// The counterpart of SignIn for logout: the same order of members for the same reason, with no
// browser or port involved. Each test fills the store itself before calling logout.
struct SignOut {
    FakePlaud plaud;
    test::TempDir dir;
    CurlTransport api = CurlTransport::api(dir.path());
    TokenStore store{dir / "app" / "tokens.json"};
    std::stop_source stop;

    LogoutResult logout() {
        // The sleeper returns at once, so any wait between tries would cost the test no time.
        return Auth::logout(store, plaud.apiBase(), api, test::quickRetry, Sleeper{[](Duration, std::stop_token) {}},
                            stop.get_token());
    }
};

TEST(AuthLogout, RevokesAndDeletesTheTokens) {
    SignOut signOut;
    signOut.store.save({"access-1", "refresh-1", "bearer", 1'700'000'000'000});
    test::LogCapture log;
    EXPECT_EQ(signOut.logout(), LogoutResult{LogoutResult::Revoked{}});
    EXPECT_FALSE(std::filesystem::exists(signOut.store.url()));
    auto revokes = signOut.plaud.requests("POST", FakePlaud::revokePath);
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(revokes[0].headers.value("Authorization"), "Bearer access-1");
    EXPECT_EQ(log.lines("auth"), std::vector<std::string>{"session revoked"});
}

TEST(AuthLogout, FailedRevokeStillDeletesTheTokens) {
    SignOut signOut;
    // The fake service answers this access token with 401, as the expected reason below shows.
    signOut.store.save({"stale-access", "refresh-1", "bearer", 1'700'000'000'000});
    test::LogCapture log;
    EXPECT_EQ(signOut.logout(), LogoutResult{LogoutResult::RevokeFailed{"access token rejected (HTTP 401)"}});
    EXPECT_FALSE(std::filesystem::exists(signOut.store.url()));
    // Neither refreshed nor retried.
    EXPECT_EQ(signOut.plaud.requests().size(), 1u);
    // The log hides the reason, while the result returned to the caller carries it in full.
    EXPECT_EQ(log.lines("auth"), std::vector<std::string>{"revoke failed; deleting tokens anyway: <private>"});
}

TEST(AuthLogout, NothingToRevokeOrUnreadableTokens) {
    SignOut missing;
    EXPECT_EQ(missing.logout(), LogoutResult{LogoutResult::NotLoggedIn{}});
    EXPECT_TRUE(missing.plaud.requests().empty());

    SignOut corrupt;
    test::writeFile(corrupt.store.url(), "{not json");
    auto error = thrown<PlaudError>([&] { corrupt.logout(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PlaudError::Kind::io);
    EXPECT_EQ(error->text().rfind("token file is corrupt: ", 0), 0u) << error->text();
    // The unreadable file must be left as it was: logout fails on loading, before it sends a
    // revoke or deletes anything.
    EXPECT_EQ(test::readFile(corrupt.store.url()), "{not json");
    EXPECT_TRUE(corrupt.plaud.requests().empty());
}

TEST(AuthLogout, CancelledRevokeKeepsTheTokens) {
    SignOut signOut;
    signOut.store.save({"access-1", "refresh-1", "bearer", 1'700'000'000'000});
    // Keeps the revoke request hanging for up to ten seconds, so that the stop arrives while it is
    // in flight.
    signOut.plaud.enqueue("POST", FakePlaud::revokePath, ScriptedReply::silence(std::chrono::seconds(10)));
    std::jthread canceller([&] {
        // Waits until the service has seen the request, so the cancellation hits a running revoke
        // and not a logout that has yet to begin.
        if (signOut.plaud.waitForRequests(1)) signOut.stop.request_stop();
    });
    EXPECT_THROW(signOut.logout(), Cancelled);
    // Unlike a failed revoke, which deletes the tokens anyway, a cancelled one leaves them for
    // another logout.
    EXPECT_TRUE(std::filesystem::exists(signOut.store.url()));
}

TEST(LogoutResult, Prints) {
    auto text = [](const LogoutResult& result) {
        std::ostringstream out;
        out << result;
        return out.str();
    };
    EXPECT_EQ(text({LogoutResult::RevokeFailed{"HTTP 500"}}), "revokeFailed(HTTP 500)");
    EXPECT_EQ(text({LogoutResult::NotLoggedIn{}}), "notLoggedIn");
    EXPECT_EQ(text({LogoutResult::Revoked{}}), "revoked");
    // The reason takes part in equality, so the comparison in the failed revoke test checks its
    // text as well as the kind of result.
    EXPECT_NE(LogoutResult{LogoutResult::RevokeFailed{"a"}}, LogoutResult{LogoutResult::RevokeFailed{"b"}});
}

}  // namespace
}  // namespace ruvel
