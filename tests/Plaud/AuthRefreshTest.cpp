/*
 * Runs Auth::refresh through a curl transport against a scripted local server and checks the
 * request it sends, the error each kind of answer becomes, and how often it waits before trying
 * again. The Refresh fixture ties the parts together: a test enqueues replies in the order they
 * are to be served, calls run() for a token or failure() for the thrown error, then reads the
 * server's requests and the recorded waits. Since the sleeper returns at once, retries cost no
 * real waiting time. The last test does without the fixture because it needs base URLs with no
 * server behind them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Plaud/Auth.h"
#include "Plaud/PlaudError.h"
#include "Support/ScriptedServer.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::ScriptedReply;
using test::ScriptedServer;
using test::thrown;

const char* tokenBody = R"({"access_token":"new-access","refresh_token":"new-refresh","expires_in":86400})";

// Records every wait the retry loop asks for, and waits for none.
struct RecordingSleeper {
    std::vector<Duration> waits;
    Sleeper sleeper() {
        // The returned Sleeper holds a pointer to this recorder, so the recorder must stay where
        // it is for as long as the Sleeper is used.
        return {[this](Duration d, std::stop_token) { waits.push_back(d); }};
    }
};

// A fresh one per case keeps request counts and waits from running into each other. privateFolder
// stands before transport because members are built in that order and the transport takes its
// path.
struct Refresh {
    ScriptedServer server;
    test::TempDir privateFolder;
    CurlTransport transport = CurlTransport::api(privateFolder.path());
    RecordingSleeper sleeps;

    TokenResponse run(const std::string& refreshToken = "old-refresh") {
        // The base address carries no endpoint path; the refresh appends that itself, which the
        // target checked in the first test shows.
        return Auth::refresh(transport, server.url(""), refreshToken, RetryPolicy::standard, sleeps.sleeper());
    }
    std::optional<PlaudError> failure() {
        return thrown<PlaudError>([&] { run(); });
    }
};

TEST(AuthRefresh, SendsOnlyTheRefreshTokenAsAForm) {
    Refresh refresh;
    refresh.server.enqueue(ScriptedReply::answer(200, tokenBody, {{"Content-Type", "application/json"}}));
    // tokenBody has no token_type, so "bearer" here is the default the parser fills in.
    EXPECT_EQ(refresh.run("r&t =/é"), (TokenResponse{"new-access", "new-refresh", "bearer", 86400u}));

    auto requests = refresh.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/oauth/third-party/access-token/refresh");
    // Each reserved character is escaped: & becomes %26, = becomes %3D, / becomes %2F, the space
    // becomes + and é its two UTF-8 bytes. A raw & would split the token into two fields.
    EXPECT_EQ(request.body, "refresh_token=r%26t+%3D%2F%C3%A9");
    EXPECT_FALSE(request.headers.contains("Authorization"));
    EXPECT_EQ(request.headers.value("Accept"), "application/json");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.headers.value("User-Agent"), "ruvel/0.1.1");
    std::vector<std::string> order;
    for (const auto& field : request.headers) {
        // Other fields the transport sends are passed over, so just the relative order of these
        // three is fixed.
        if (field.name == "Accept" || field.name == "Content-Type" || field.name == "User-Agent") {
            order.push_back(field.name);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Accept", "Content-Type", "User-Agent"}));
    EXPECT_TRUE(refresh.sleeps.waits.empty());
}

TEST(AuthRefresh, RefusedRefreshEndsTheSession) {
    for (int status : {401, 403}) {
        Refresh refresh;
        refresh.server.enqueue(ScriptedReply::answer(status, R"({"detail":"invalid_grant"})"));
        EXPECT_EQ(refresh.failure(), PlaudError::notAuthenticated()) << status;
        // One request and no wait show that a refusal is final and not retried.
        EXPECT_EQ(refresh.server.requests().size(), 1u);
        EXPECT_TRUE(refresh.sleeps.waits.empty());
    }
}

TEST(AuthRefresh, OtherStatusesCarryDetailAndRequestID) {
    Refresh refresh;
    refresh.server.enqueue(
        ScriptedReply::answer(400, R"({"detail":"refresh_token is malformed"})", {{"X-Request-ID", "req-42"}}));
    auto error = refresh.failure();
    EXPECT_EQ(error, PlaudError::status(400, "refresh_token is malformed", "req-42"));
    EXPECT_EQ(error->description(), "HTTP 400: refresh_token is malformed (request id req-42)");
    // A plain client error has no outcome, unlike the 503 below, which counts as unavailable.
    EXPECT_EQ(error->outcome(), std::nullopt);

    Refresh redirected;
    // The redirect must not be followed: the error carries the 302 itself, and its empty body
    // gives no detail.
    redirected.server.enqueue(ScriptedReply::answer(302, "", {{"Location", "https://elsewhere.example/"}}));
    EXPECT_EQ(redirected.failure(), PlaudError::status(302, std::nullopt, std::nullopt));
    EXPECT_EQ(redirected.server.requests().size(), 1u);
}

TEST(AuthRefresh, ServiceUnavailableIsRetriedOnce) {
    Refresh refresh;
    refresh.server.enqueue(ScriptedReply::answer(503, "busy"));
    refresh.server.enqueue(ScriptedReply::answer(200, tokenBody));
    EXPECT_EQ(refresh.run().accessToken, "new-access");
    EXPECT_EQ(refresh.server.requests().size(), 2u);
    ASSERT_EQ(refresh.sleeps.waits.size(), 1u);
    // A range instead of one value leaves room for a delay that varies between two and three
    // seconds.
    EXPECT_GE(refresh.sleeps.waits[0], Duration::seconds(2));
    EXPECT_LT(refresh.sleeps.waits[0], Duration::seconds(3));

    // Once the retries are used up the last answer counts.
    Refresh down;
    // Four answers cover the first attempt and three retries, with a wait before each retry.
    for (int i = 0; i < 4; ++i) down.server.enqueue(ScriptedReply::answer(503, R"({"detail":"maintenance"})"));
    auto error = down.failure();
    EXPECT_EQ(error, PlaudError::status(503, "maintenance", std::nullopt));
    EXPECT_EQ(error->outcome(), Outcome::unavailable);
    EXPECT_EQ(down.server.requests().size(), 4u);
    EXPECT_EQ(down.sleeps.waits.size(), 3u);
}

TEST(AuthRefresh, UnreadableTokenAnswer) {
    struct Case {
        std::string body;
        std::string text;
    };
    // A missing token_type is accepted in the first test, but an explicit null is an error. The
    // request id arrives here under request-id, not X-Request-ID, and is still picked up.
    const std::vector<Case> cases = {
        {"<html>ok</html>", "unexpected token response: invalid JSON (request id rid)"},
        {R"({"access_token":"a"})", "unexpected token response: missing field `refresh_token` (request id rid)"},
        {R"({"access_token":"a","refresh_token":"r","token_type":null})",
         "unexpected token response: invalid null, expected String at `token_type` (request id rid)"},
    };
    for (const auto& c : cases) {
        Refresh refresh;
        refresh.server.enqueue(ScriptedReply::answer(200, c.body, {{"request-id", "rid"}}));
        auto error = refresh.failure();
        ASSERT_TRUE(error.has_value()) << c.body;
        EXPECT_EQ(error->kind(), PlaudError::Kind::parse);
        EXPECT_EQ(error->subject(), "token");
        EXPECT_EQ(error->description(), c.text);
    }
}

TEST(AuthRefresh, NetworkFailures) {
    test::TempDir privateFolder;
    CurlTransport transport = CurlTransport::api(privateFolder.path());
    RecordingSleeper sleeps;
    // All calls share one sleeper, so the count at the end adds up the waits of every call made
    // here.
    auto refresh = [&](const std::string& base) {
        return thrown<PlaudError>(
            [&] { Auth::refresh(transport, base, "old-refresh", RetryPolicy::standard, sleeps.sleeper()); });
    };
    EXPECT_EQ(refresh("not a url"), PlaudError::network("invalid request URL"));
    EXPECT_EQ(refresh(""), PlaudError::network("invalid request URL"));
    // A malformed URL fails without a retry, which also leaves the final count to the refused
    // connections alone.
    EXPECT_TRUE(sleeps.waits.empty());

    // Nothing listens on a port just released: every attempt fails to connect.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port makes the kernel choose a free one at bind; getsockname then writes the
    // choice back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    auto error = refresh("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), PlaudError::Kind::network);
    EXPECT_EQ(error->outcome(), Outcome::unavailable);
    EXPECT_EQ(sleeps.waits.size(), 3u);
}

}  // namespace
}  // namespace ruvel
