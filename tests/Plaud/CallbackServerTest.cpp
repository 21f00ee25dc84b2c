/*
 * Tests the loopback server that receives a browser's login callback by speaking raw TCP to it,
 * checking both the page the client reads and the result the waiting side gets. Most socket tests
 * go through serve(), which runs a client lambda on a second thread while waitForCode blocks the
 * calling one, and returns the code or the PlaudError. The lambdas write answers into locals of
 * the test, which are read after serve() has joined the thread. Further tests cover who holds the
 * port, closing and cancelling, and the last ones check the time-out text and form decoding
 * without a connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Base/Error.h"
#include "Base/SystemRandom.h"
#include "LoopbackSockets.h"
#include "Plaud/CallbackServer.h"
#include "Plaud/PlaudError.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

using test::RawClient;
using test::thrown;

// Short enough that a silent connection costs a test a fraction of a second.
constexpr Duration quickRead = Duration::milliseconds(200);
// Letters in both cases let the upper-case and lower-case variants in the cases below expose a
// comparison that ignores case. None of the characters needs escaping in a query.
const std::string state = "st4te-Value_1";

// The closing blank line completes the head, so the server can answer while the client keeps its
// sending side open.
std::string request(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }
std::string callback(const std::string& query) { return request("/auth/callback?" + query); }

// Without a CR LF the whole answer comes back, so an empty answer gives an empty status line.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
// Cuts out the text between the paragraph tags, or gives "" if either is absent. The 3 is the
// length of <p>: for <p>Not found</p> the tags start 12 apart, which leaves the 9 characters of
// the message.
std::string messageOf(const std::string& answer) {
    auto start = answer.find("<p>");
    auto end = answer.find("</p>");
    if (start == std::string::npos || end == std::string::npos) return "";
    return answer.substr(start + 3, end - start - 3);
}

// 127.0.0.1, and ::1 where this machine has it.
std::vector<int> loopbackFamilies() {
    try {
        // Binding is the real check: where ::1 is missing, a socket call fails and the listener
        // throws. The probe's port is released on return.
        test::TestListener probe(0, AF_INET6);
        return {AF_INET, AF_INET6};
    } catch (const std::runtime_error&) {
        return {AF_INET};
    }
}

// serve() fills one of the two: the code on success, the error when waitForCode throws a
// PlaudError.
struct Served {
    std::optional<std::string> code;
    std::optional<PlaudError> error;
};

// Waits for the code while `client` talks to the server on a thread of its own.
Served serve(CallbackServer& server, const std::function<void(std::uint16_t)>& client,
             Duration timeout = Duration::seconds(5)) {
    // The port is open since bind(), so it does no harm if the client connects before waitForCode
    // starts.
    std::jthread talker(client, server.port());
    Served served;
    try {
        // Any exception other than PlaudError leaves serve() altogether; the jthread then joins
        // the client while unwinding.
        served.code = server.waitForCode(state, timeout);
    } catch (const PlaudError& error) {
        served.error = error;
    }
    // The client must have finished before the caller looks at the locals its lambda fills by
    // reference.
    talker.join();
    return served;
}

TEST(CallbackServer, AnswersTheCallback) {
    const std::string yes = "Ruvel is logged in. You can close this tab.";
    const std::string mismatch = "Login failed: state mismatch. You can close this tab.";
    const std::string noCode = "Login failed: no code. You can close this tab.";
    const std::string denied = "Login was not completed. You can close this tab.";
    // One request as raw bytes, with the page and the result it must lead to. error holds the text
    // without the "login failed: " prefix that description() puts in front.
    struct Case {
        std::string name;
        std::string bytes;
        // Set where the bytes lack a CR LF CR LF. The half-close then marks the end of the head;
        // without it the server would go on reading until its time-out and drop the connection.
        bool finishSending;
        std::string status;
        std::string message;
        std::optional<std::string> code;
        std::optional<std::string> error;
    };
    // Together the cases fix the order of judgement: error first, then state, then code. A request
    // without a query therefore reports a state mismatch, not a missing code. Of repeated fields
    // the last counts. In the escaped code, %2B gives a plus sign, the bare + a space and %C3%A9
    // the letter é.
    const std::vector<Case> cases = {
        {"code", callback("code=c0de&state=" + state), false, "HTTP/1.1 200 OK", yes, "c0de", {}},
        {"escaped code",
         callback("code=a%2Bb+c%C3%A9&state=" + state),
         false,
         "HTTP/1.1 200 OK",
         yes,
         "a+b c\xC3\xA9",
         {}},
        {"denied",
         callback("error=access_denied&error_description=User+denied"),
         false,
         "HTTP/1.1 400 Bad Request",
         denied,
         {},
         "authorization denied: access_denied User denied"},
        {"denied without description",
         callback("error=access_denied"),
         false,
         "HTTP/1.1 400 Bad Request",
         denied,
         {},
         "authorization denied: access_denied"},
        {"error wins over state and code",
         callback("code=c&state=" + state + "&error=server_error"),
         false,
         "HTTP/1.1 400 Bad Request",
         denied,
         {},
         "authorization denied: server_error"},
        {"state in other case",
         callback("code=c&state=ST4TE-VALUE_1"),
         false,
         "HTTP/1.1 400 Bad Request",
         mismatch,
         {},
         "state mismatch in callback; login rejected"},
        {"no state",
         callback("code=c"),
         false,
         "HTTP/1.1 400 Bad Request",
         mismatch,
         {},
         "state mismatch in callback; login rejected"},
        {"no query",
         request("/auth/callback"),
         false,
         "HTTP/1.1 400 Bad Request",
         mismatch,
         {},
         "state mismatch in callback; login rejected"},
        {"empty code",
         callback("code=&state=" + state),
         false,
         "HTTP/1.1 400 Bad Request",
         noCode,
         {},
         "callback without code"},
        {"no code", callback("state=" + state), false, "HTTP/1.1 400 Bad Request", noCode, {}, "callback without code"},
        {"later state wins", callback("state=wrong&code=c&state=" + state), false, "HTTP/1.1 200 OK", yes, "c", {}},
        {"later wrong state wins",
         callback("state=" + state + "&code=c&state=wrong"),
         false,
         "HTTP/1.1 400 Bad Request",
         mismatch,
         {},
         "state mismatch in callback; login rejected"},
        {"later code wins",
         callback("code=first&state=" + state + "&code=second"),
         false,
         "HTTP/1.1 200 OK",
         yes,
         "second",
         {}},
        {"bare line feeds, then half-closed",
         "GET /auth/callback?code=c&state=" + state + " HTTP/1.1\nHost: x\n\n",
         true,
         "HTTP/1.1 200 OK",
         yes,
         "c",
         {}},
        {"request line only, then half-closed",
         "GET /auth/callback?code=c&state=" + state + " HTTP/1.1\r\n",
         true,
         "HTTP/1.1 200 OK",
         yes,
         "c",
         {}},
        {"tabs between the words",
         "GET\t/auth/callback?code=c&state=" + state + "\tHTTP/1.1\r\n\r\n",
         false,
         "HTTP/1.1 200 OK",
         yes,
         "c",
         {}},
    };
    for (int family : loopbackFamilies()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (family == AF_INET ? " over IPv4" : " over IPv6"));
            // A wait ends with the first callback, good or bad, so each case gets its own server
            // on a port the kernel picks.
            auto server = CallbackServer::bind(0, quickRead);
            std::string answer;
            Served served = serve(server, [&](std::uint16_t port) {
                RawClient client(port, family);
                client.send(c.bytes);
                if (c.finishSending) client.finishSending();
                answer = client.readAll();
            });
            EXPECT_EQ(statusLine(answer), c.status);
            EXPECT_EQ(messageOf(answer), c.message);
            EXPECT_EQ(served.code, c.code);
            if (c.error) {
                // Stops the test here if there is no error, since the next lines dereference it.
                ASSERT_TRUE(served.error);
                EXPECT_EQ(*served.error, PlaudError::login(*c.error));
                EXPECT_EQ(served.error->description(), "login failed: " + *c.error);
            } else {
                EXPECT_FALSE(served.error) << served.error->description();
            }
        }
    }
}

TEST(CallbackServer, OtherRequestsGetNotFoundAndTheWaitGoesOn) {
    auto server = CallbackServer::bind(0, quickRead);
    std::vector<std::string> answers;
    std::string last;
    Served served = serve(server, [&](std::uint16_t port) {
        // Wrong method, other path, lower-case method without a version, trailing slash and an
        // empty request line. Three of them carry a valid code and state, so wrongly accepting one
        // would end the wait with "c" instead of "real".
        for (const std::string& bytes :
             {std::string("POST /auth/callback?code=c&state=" + state + " HTTP/1.1\r\n\r\n"), request("/favicon.ico"),
              "get /auth/callback?code=c&state=" + state + "\r\n\r\n", request("/auth/callback/?code=c&state=" + state),
              std::string("\r\n\r\n")}) {
            RawClient client(port);
            client.send(bytes);
            // Reading until the server closes keeps the requests strictly one after another.
            answers.push_back(client.readAll());
        }
        RawClient client(port);
        client.send(callback("code=real&state=" + state));
        last = client.readAll();
    });
    // Compared byte for byte, so a change to the page's markup also changes the length: the head
    // part is 76 bytes and the body part 77, which makes 153.
    const std::string notFound =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 153\r\n"
        "Connection: close\r\n\r\n"
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ruvel</title></head>"
        "<body style=\"font-family:system-ui;margin:3em\"><p>Not found</p></body></html>";
    EXPECT_EQ(answers, std::vector<std::string>(5, notFound));
    EXPECT_EQ(statusLine(last), "HTTP/1.1 200 OK");
    EXPECT_EQ(served.code, "real");
}

TEST(CallbackServer, ConnectionsThatStaySilentAreDroppedAndTheNextIsServed) {
    struct Case {
        std::string name;
        std::string sent;
    };
    // The second case is a valid callback apart from its line ends. With the sending side left
    // open it stays unfinished, so it must be dropped without an answer and its code "early" must
    // not surface; the same form is accepted above once the client half-closes.
    const std::vector<Case> cases = {
        {"nothing sent", ""},
        {"a head of bare line feeds", "GET /auth/callback?code=early&state=" + state + " HTTP/1.1\nHost: x\n\n"},
        {"half a request line", "GET /auth/callback?code=early&sta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = CallbackServer::bind(0, quickRead);
        // A start value other than "" tells an empty answer from a lambda that never got as far as
        // reading.
        std::string silentAnswer = "unset";
        std::string answer;
        Served served = serve(server, [&](std::uint16_t port) {
            // Connects before the real client and stays open for the whole lambda, so the real
            // callback has to succeed beside it.
            RawClient silent(port);
            if (!c.sent.empty()) silent.send(c.sent);
            RawClient real(port);
            real.send(callback("code=real&state=" + state));
            silentAnswer = silent.readAll();
            answer = real.readAll();
        });
        EXPECT_EQ(silentAnswer, "");
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
        EXPECT_EQ(served.code, "real");
    }
}

// Waits `span`, or less when `stop` comes first; false then.
bool pause(const std::stop_token& stop, std::chrono::milliseconds span) {
    // Nothing notifies this local condition variable and the predicate stays false, so the wait
    // ends by the span or the stop token. The _any variant is needed because
    // std::condition_variable has no wait that takes a stop token.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, span, [] { return false; });
    return !stop.stop_requested();
}

// Clients that hold their connections open until the test stops them; each
// counts `connected` down once it has said what it says at first.
TEST(CallbackServer, ClientsThatHoldOnDelayTheCallbackByOneDeadlineAtMost) {
    constexpr Duration deadline = Duration::seconds(2);
    // A client that sends a byte each second never idles for the full two seconds. It stays within
    // this bound only if the deadline covers the connection as a whole and does not restart with
    // each byte.
    constexpr auto bound = std::chrono::seconds(3);  // the deadline and one second
    using Stall = std::function<void(std::uint16_t, std::latch&, const std::stop_token&)>;
    struct Case {
        std::string name;
        Stall stall;
    };
    const std::vector<Case> cases = {
        {"a byte every second",
         [](std::uint16_t port, std::latch& connected, const std::stop_token& stop) {
             RawClient client(port);
             client.send("G");
             connected.count_down();
             // Ends when the test asks it to stop or when trySend reports that the server has
             // closed the connection.
             while (pause(stop, std::chrono::seconds(1)) && client.trySend("E")) {
             }
         }},
        {"3,000 random bytes, then open",
         [](std::uint16_t port, std::latch& connected, const std::stop_token& stop) {
             std::string noise(3000, '\0');
             fillRandom(noise.data(), noise.size());
             RawClient client(port);
             client.send(noise);
             connected.count_down();
             // The minute is just a ceiling; the stop request at the end of the client lambda cuts
             // it short.
             pause(stop, std::chrono::minutes(1));
         }},
        {"opens and says nothing",
         [](std::uint16_t port, std::latch& connected, const std::stop_token& stop) {
             RawClient client(port);
             connected.count_down();
             pause(stop, std::chrono::minutes(1));
         }},
        {"more connections than are served at once, each dripping",
         [](std::uint16_t port, std::latch& connected, const std::stop_token& stop) {
             std::vector<RawClient> clients;
             // Goes four over the limit, so some connections must wait for a place while the
             // others hold theirs by dripping.
             for (std::size_t i = 0; i < CallbackServer::connectionLimit + 4; ++i) clients.emplace_back(port).send("G");
             connected.count_down();
             while (pause(stop, std::chrono::seconds(1))) {
                 // The result is ignored because the server may have closed some of these
                 // connections while others still wait their turn.
                 for (RawClient& client : clients) client.trySend("E");
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = CallbackServer::bind(0, deadline);
        std::string answer;
        std::chrono::steady_clock::duration took{};
        Served served = serve(server, [&](std::uint16_t port) {
            // The real client may start only once the staller is connected; otherwise it could be
            // served first and the case would measure nothing.
            std::latch connected(1);
            // Declared after the latch it refers to, so it is destroyed first. Its destructor
            // requests the stop and joins, which releases the held connections when this lambda
            // ends.
            std::jthread staller([&](const std::stop_token& stop) { c.stall(port, connected, stop); });
            connected.wait();
            const auto start = std::chrono::steady_clock::now();
            RawClient real(port);
            real.send(callback("code=real&state=" + state));
            // Reads for up to eight seconds, well past the bound, so that a late answer shows up
            // as a measured time and not as an empty string.
            answer = real.readAll(bound + std::chrono::seconds(5));
            // Taken before the staller is stopped, so the time covers the real request alone.
            took = std::chrono::steady_clock::now() - start;
        });
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
        EXPECT_EQ(served.code, "real");
        EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

TEST(CallbackServer, DeadlineEndsTheWait) {
    // With the standard read time-out, only the overall deadline ends the read of a silent connection.
    for (bool connect : {false, true}) {
        SCOPED_TRACE(connect ? "a silent connection" : "no connection");
        auto server = CallbackServer::bind(0);
        Served served = serve(
            server,
            [&](std::uint16_t port) {
                if (!connect) return;
                RawClient silent(port);
                // The deadline closes the connection without sending a page.
                EXPECT_EQ(silent.readAll(), "");
            },
            Duration::milliseconds(300));
        // The text has no "(2 minutes)" because that note belongs to a timeout of exactly 120
        // seconds.
        EXPECT_EQ(served.error, PlaudError::login("timed out waiting for the browser"));
    }
}

TEST(CallbackServer, OversizedHeadIsJudgedFromItsStart) {
    // A head that is merely unfinished gets no answer when the read time-out strikes, as the
    // silent connections show. The 200 here thus means that the server stopped reading at
    // headLimit and judged the request line it already had.
    auto server = CallbackServer::bind(0, quickRead);
    std::string answer;
    Served served = serve(server, [&](std::uint16_t port) {
        RawClient client(port);
        // No CR LF CR LF ever comes and the client keeps its side open.
        client.send("GET /auth/callback?code=c&state=" + state +
                    " HTTP/1.1\r\nX-Padding: " + std::string(CallbackServer::headLimit + 4000, 'a'));
        answer = client.readAll();
    });
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(served.code, "c");
}

TEST(CallbackServer, ServesIPv6OnTheSamePort) {
    auto server = CallbackServer::bind(0, quickRead);
    // bind() succeeds on IPv4 alone too, so the server itself has to be asked whether ::1 is
    // covered.
    if (!server.listensOnIPv6()) GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_NE(server.port(), 0);
    std::string answer;
    Served served = serve(server, [&](std::uint16_t port) {
        RawClient client(port, AF_INET6);
        client.send(callback("code=six&state=" + state));
        answer = client.readAll();
    });
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(served.code, "six");
}

TEST(CallbackServer, IPv6PortHeldElsewhereLeavesIPv4) {
    // The number must be known beforehand, because the IPv6 side of that very port has to be taken
    // before the server binds.
    const std::uint16_t port = test::freePort();
    // Declared outside the try block so that the listener keeps holding the port until the test
    // ends.
    std::optional<test::TestListener> holder;
    try {
        holder.emplace(port, AF_INET6);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    auto server = CallbackServer::bind(port, quickRead);
    EXPECT_FALSE(server.listensOnIPv6());
    Served served = serve(server, [&](std::uint16_t bound) {
        RawClient client(bound);
        client.send(callback("code=four&state=" + state));
        client.readAll();
    });
    EXPECT_EQ(served.code, "four");
}

TEST(CallbackServer, BusyPortNamesItselfTwiceAndLeavesNothingBound) {
    // in_place builds the listener at once on a free IPv4 port; a plain optional would start out
    // empty. Being optional, it can give the port back later with reset().
    std::optional<test::TestListener> holder(std::in_place);
    const std::uint16_t port = holder->port();
    const std::string number = std::to_string(port);
    auto error = thrown<PlaudError>([&] { CallbackServer::bind(port); });
    // The number appears in the message and again inside the lsof command, ready to be pasted.
    EXPECT_EQ(error, PlaudError::login("port " + number + " is in use; find the process with `lsof -nP -iTCP:" +
                                       number + " -sTCP:LISTEN`"));
    holder.reset();
    // Binding the same port now works only if the failed attempt left no socket on it. The
    // temporary server is destroyed at the end of the statement.
    EXPECT_EQ(CallbackServer::bind(port).port(), port);
}

TEST(CallbackServer, PortThatCannotBeBoundForOtherReasons) {
    // Stays 0 if the file cannot be read, which leads to the skip below.
    int lowestUnprivileged = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> lowestUnprivileged;
    // Port 1 is refused to ordinary users only when the first unprivileged port is 2 or higher.
    if (lowestUnprivileged < 2) GTEST_SKIP() << "every port is open to every user here";
    // Root may bind port 1, so the attempt has to run without privileges. The lambda hands its
    // verdict back as a bool.
    EXPECT_TRUE(test::runUnprivileged([] {
        auto error = thrown<PlaudError>([] { CallbackServer::bind(1); });
        return error == PlaudError::io("cannot listen for the login callback: Permission denied");
    }));
}

TEST(CallbackServer, PortCanBeBoundAgainRightAfterAServedLogin) {
    auto first = CallbackServer::bind(0, quickRead);
    const std::uint16_t port = first.port();
    // The server closes its side first, which leaves its end of the connection in TIME_WAIT.
    Served served = serve(first, [&](std::uint16_t bound) {
        RawClient client(bound);
        client.send(callback("code=one&state=" + state));
        client.readAll();
    });
    // Without a served login there would be no connection in TIME_WAIT and the second bind would
    // prove nothing.
    ASSERT_EQ(served.code, "one");
    first.close();

    // On Linux a port with connections in TIME_WAIT can be bound again only with address reuse, so
    // this fails if the server's listening socket does not ask for it.
    auto second = CallbackServer::bind(port, quickRead);
    EXPECT_EQ(second.port(), port);
    served = serve(second, [&](std::uint16_t bound) {
        RawClient client(bound);
        client.send(callback("code=two&state=" + state));
        client.readAll();
    });
    EXPECT_EQ(served.code, "two");
}

TEST(CallbackServer, CloseFreesThePortAndEndsFurtherWaits) {
    auto server = CallbackServer::bind(0, quickRead);
    const std::uint16_t port = server.port();
    server.close();
    EXPECT_EQ(CallbackServer::bind(port).port(), port);
    // A wait on a closed server reports Cancelled, not a login time-out.
    EXPECT_THROW(server.waitForCode(state, Duration::seconds(5)), Cancelled);
}

TEST(CallbackServer, StopRequestEndsTheWait) {
    for (bool connect : {false, true}) {
        SCOPED_TRACE(connect ? "while a silent connection is read" : "while waiting for a connection");
        // The standard read time-out applies, as no shorter one is passed.
        auto server = CallbackServer::bind(0);
        std::stop_source stop;
        // Declared after the server and the stop source, so it is joined before either is
        // destroyed. The port is copied into the lambda.
        std::jthread canceller([&, port = server.port()] {
            std::optional<RawClient> silent;
            if (connect) silent.emplace(port);
            // Gives the main thread time to enter the wait, so the stop arrives while it is
            // blocked.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.request_stop();
            if (silent) {
                EXPECT_EQ(silent->readAll(), "");
            }
        });
        // Thirty seconds lie far beyond the 100 ms pause, so the stop and not the timeout ends the
        // wait.
        EXPECT_THROW(server.waitForCode(state, Duration::seconds(30), stop.get_token()), Cancelled);
    }
}

TEST(CallbackServer, TimeoutText) {
    struct Case {
        Duration timeout;
        std::string text;
    };
    // Only exactly 120 seconds earns the note: a second less, a second more or even one
    // millisecond more drops it, and 60 seconds does not become "1 minute".
    const std::vector<Case> cases = {
        {Duration::seconds(120), "timed out waiting for the browser (2 minutes)"},
        {Duration::seconds(119), "timed out waiting for the browser"},
        {Duration::seconds(121), "timed out waiting for the browser"},
        {Duration::seconds(120) + Duration::milliseconds(1), "timed out waiting for the browser"},
        {Duration::seconds(60), "timed out waiting for the browser"},
    };
    for (const auto& c : cases) EXPECT_EQ(browserTimeoutText(c.timeout), c.text) << c.timeout.toSeconds();
}

TEST(CallbackForm, PercentDecoding) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // An escape without two hex digits stays as it is. In %%41 the first percent sign is therefore
    // kept and %41 becomes A, giving %A. A decoded byte that is not valid UTF-8, such as %FF,
    // turns into U+FFFD, which is EF BF BD.
    const std::vector<Case> cases = {
        {"%41", "A"},
        {"%4", "%4"},
        {"a%4", "a%4"},
        {"%zz", "%zz"},
        {"%", "%"},
        {"+", " "},
        {"%2B", "+"},
        {"%2b", "+"},
        {"%%41", "%A"},
        {"%C3%A9", "\xC3\xA9"},
        {"%FF", "\xEF\xBF\xBD"},
        {"a%20b", "a b"},
        {"%4g1", "%4g1"},
        {"%0", "%0"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentDecode(c.text), c.decoded) << c.text;
}

TEST(CallbackForm, Pairs) {
    using Form = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        Form form;
    };
    // Splitting comes before decoding, so k%3D=v%26w is one pair with key "k=" and value "v&w".
    // The first = divides a pair, empty pieces between & signs are skipped, and a later value
    // replaces an earlier one. Keys are compared once decoded: %61 is a, so y wins.
    const std::vector<Case> cases = {
        {"", {}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"flag", {{"flag", ""}}},
        {"a=1=2", {{"a", "1=2"}}},
        {"=x", {{"", "x"}}},
        {"a=1&a=2", {{"a", "2"}}},
        {"%61=x&a=y", {{"a", "y"}}},
        {"k%3D=v%26w", {{"k=", "v&w"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseForm(c.text), c.form) << c.text;
}

}  // namespace
}  // namespace ruvel
