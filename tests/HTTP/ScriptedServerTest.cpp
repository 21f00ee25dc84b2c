/*
 * Checks the scripted HTTP server that other tests talk to, using real requests over loopback.
 * Replies come from a server-wide queue first, then the matching route's queue, then that route's
 * handler, and last the fallback handler given at construction. Arriving requests are recorded and
 * can be read back whole or by method and path. The last test limits the process's file
 * descriptors to check that a failed start releases what it took.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

#include "HTTP/CurlTransport.h"
#include "Support/ScriptedServer.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;

// The folder is declared before the transport because the transport is built from its path;
// members are initialised in declaration order and destroyed in reverse.
class ScriptedServerTest : public ::testing::Test {
protected:
    HTTPResponse send(const ScriptedServer& at, const char* method, const char* target) {
        return transport.send(HTTPRequest{method, at.url(target)});
    }

    TempDir folder;
    CurlTransport transport = CurlTransport::api(folder.path());
};

TEST_F(ScriptedServerTest, RoutesAnswerByMethodAndPathAfterTheSharedQueue) {
    // Status 418 is used by no other reply here, so it marks the requests that fell through to
    // this handler.
    ScriptedServer server([](const RecordedRequest&) { return ScriptedReply::answer(418, "fallback"); });
    server.route("GET", "/files/*", [](const RecordedRequest& r) { return ScriptedReply::answer(200, r.path()); });
    server.route("GET", "/user", [](const RecordedRequest&) { return ScriptedReply::answer(200, "me"); });
    server.enqueue("POST", "/token", ScriptedReply::answer(401, "expired"));
    server.enqueue("GET", "/user", ScriptedReply::answer(503));

    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/files/a1?x=1", 200, "/files/a1"}, {"GET", "/user", 503, ""},  // the route's queue before its handler
        {"GET", "/user?again", 200, "me"},          {"POST", "/token", 401, "expired"},
        {"POST", "/token", 418, "fallback"},  // queue used up, no handler of its own
        {"POST", "/files/a1", 418, "fallback"},     {"GET", "/file", 418, "fallback"},
    };
    for (const auto& c : cases) {
        auto response = send(server, c.method, c.target);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    }

    // A reply queued for the server as a whole comes first, whatever the route.
    server.enqueue(ScriptedReply::answer(500, "down"));
    EXPECT_EQ(send(server, "GET", "/user").status, 500);

    auto user = server.requests("GET", "/user");
    // These are the 503, the "me" and the 500 above: requests are recorded whichever source
    // answered them, and their targets keep the query.
    ASSERT_EQ(user.size(), 3u);
    EXPECT_EQ(user[1].target, "/user?again");
    EXPECT_EQ(server.requests("GET", "/files/*").size(), 1u);
    EXPECT_EQ(server.requests().size(), std::size(cases) + 1);

    ScriptedServer bare;
    EXPECT_EQ(send(bare, "GET", "/").body, "no scripted reply");
}

TEST_F(ScriptedServerTest, ListensOnIPv6Loopback) {
    ScriptedServer server(nullptr, ScriptedServer::Listen::ipv6);
    server.enqueue(ScriptedReply::answer(200, "six"));
    EXPECT_EQ(server.url("/a"), "http://[::1]:" + std::to_string(server.port()) + "/a");
    EXPECT_EQ(send(server, "GET", "/a").body, "six");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.value("Host"), "[::1]:" + std::to_string(server.port()));
}

// The descriptors taken before a failure are given back.
TEST(ScriptedServer, FailingToListenLeavesNothingOpen) {
    // dup returns the lowest free descriptor, so these are the next two the server would be given.
    int first = ::dup(0);
    int second = ::dup(0);
    ::close(first);
    ::close(second);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for the wake-up pipe, none for the socket.
    rlimit tight = saved;
    // The limit is one above the highest usable descriptor. If the two were 5 and 6, a limit of 7
    // lets the pipe take both and makes the socket fail.
    tight.rlim_cur = static_cast<rlim_t>(second) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool threw = false;
    try {
        ScriptedServer server;
    } catch (const std::runtime_error&) {
        threw = true;
    }
    // Getting the same lowest number again shows that the pipe was closed. This relies on no other
    // thread opening or closing descriptors meanwhile.
    int again = ::dup(0);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(threw);
    EXPECT_EQ(again, first);
    ::close(again);
}

}  // namespace
}  // namespace ruvel
