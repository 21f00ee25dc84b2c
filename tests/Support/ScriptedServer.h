#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (or ::1) at a free port inside the
// test process, for tests of the transport and for the fakes of services.
// Each request is recorded and answered by the next queued reply, else by
// the first route whose method and path match (its own queued replies, then
// its handler), else by the handler (one that throws answers 500 "handler
// failed: <what>"), else with 404 "no scripted reply". A reply can answer
// normally, trickle its body, stall, close mid-body or send raw bytes
// (garbage), and keep its connection open or close it. One thread per
// connection; every wait is bounded and ends when the server is destroyed.
// A server that cannot listen throws std::runtime_error and leaves nothing open.
//
//   test::ScriptedServer server;
//   server.enqueue(test::ScriptedReply::answer(503));
//   server.enqueue(test::ScriptedReply::answer(200, R"({"ok":true})", {{"Content-Type", "application/json"}}));
//   transport.send({"GET", server.url("/v1/items?x=1")});
//   server.requests()[0].target == "/v1/items?x=1"
//
//   server.route("GET", "/v1/files/*", [](const test::RecordedRequest& r) { return answerFor(r.path()); });
//   server.enqueue("POST", "/v1/token", test::ScriptedReply::answer(401));

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Files/FileDescriptor.h"
#include "HTTP/HTTPHeaders.h"

namespace ruvel::test {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    HTTPHeaders headers;
    std::string body;    // de-chunked when sent chunked
    int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...

    // The target without its query.
    std::string path() const { return target.substr(0, target.find('?')); }
};

struct ScriptedReply {
    using Milliseconds = std::chrono::milliseconds;

    int status = 200;
    // Sent in order; "Content-Length" (of the whole body) and "Connection:
    // close" are added unless given here. With "Connection: keep-alive" the
    // connection stays open for the next request.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent instead of `body` when set: a large body served many times without a copy each time.
    std::shared_ptr<const std::string> sharedBody;

    Milliseconds delay{0};       // silence before anything is sent
    std::size_t chunkSize = 0;   // body sent in pieces of this size (0: at once)
    Milliseconds chunkPause{0};  // between the pieces
    // After this many body bytes: stall for `stall` (when set), then close.
    std::optional<std::size_t> cutAfter;
    std::optional<Milliseconds> stall;
    // Sent instead of an answer (in pieces when `chunkSize` is set), then the connection closes.
    std::optional<std::string> raw;

    static ScriptedReply answer(int status, std::string body = {},
                                std::vector<std::pair<std::string, std::string>> headers = {});
    // The headers of a JSON answer carrying the request id services send.
    static std::vector<std::pair<std::string, std::string>> jsonHeaders(std::string requestID);
    // Nothing at all for `duration`, then the answer.
    static ScriptedReply silence(Milliseconds duration, ScriptedReply then = answer(200));
    // The headers announce the whole body; only `bytes` of it are sent.
    static ScriptedReply closeMidBody(std::string body, std::size_t bytes);
    // `bytes` of the body, then nothing for `duration`.
    static ScriptedReply stallMidBody(std::string body, std::size_t bytes, Milliseconds duration);
    static ScriptedReply rawBytes(std::string bytes);
    // "Content-Encoding: deflate" with a body of a few bytes per kilobyte that
    // unpacks to `size` zero bytes (a decompression bomb when large).
    static ScriptedReply deflatedZeros(int status, std::size_t size);
};

class ScriptedServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;
    enum class Listen { ipv4, ipv6 };

    // A connection's reads and writes give up after this long.
    static constexpr std::chrono::seconds ioLimit{20};

    explicit ScriptedServer(Handler handler = nullptr, Listen listen = Listen::ipv4);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") followed by `pathAndQuery`.
    std::string url(std::string_view pathAndQuery = "/") const;

    void enqueue(ScriptedReply reply);
    // A route answers requests of this method whose path is `path`; a path
    // ending in "*" matches every path that starts with the text before it.
    void route(std::string method, std::string path, Handler handler);
    // Queued for the route, which is made when it is not there.
    void enqueue(std::string method, std::string path, ScriptedReply reply);

    // From now on a new connection is refused, as by a server that has quit;
    // the open ones are served to their end. Safe to call from a handler.
    void stopListening();

    std::vector<RecordedRequest> requests() const;
    // The recorded requests that the route of this method and path would take.
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    // Waits until `count` requests have arrived, at most `limit`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    struct Route {
        std::string method;
        std::string path;
        std::deque<ScriptedReply> queue;
        Handler handler;

        bool matches(std::string_view requestMethod, std::string_view requestPath) const;
    };

    void acceptLoop();
    void serve(int fd, int connection);
    std::optional<RecordedRequest> readRequest(int fd, std::string& buffer);
    // False when the connection must close.
    bool answer(int fd, const ScriptedReply& reply);
    // Sends `bytes` in pieces of `chunkSize` with `pause` between them; false when cut short.
    bool sendPieces(int fd, std::string_view bytes, std::size_t chunkSize, std::chrono::milliseconds pause);
    ScriptedReply replyFor(const RecordedRequest& request);
    Route& routeFor(std::string method, std::string path);
    bool sendAll(int fd, std::string_view bytes);
    // Sleeps, but wakes when the server shuts down; false then.
    bool pause(std::chrono::milliseconds duration);

    Handler handler_;
    Listen listen_;
    FileDescriptor listener_;
    FileDescriptor wakeRead_;
    FileDescriptor wakeWrite_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> deaf_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<ScriptedReply> queue_;
    std::deque<Route> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace ruvel::test
