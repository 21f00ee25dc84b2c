/*
 * Runs CurlTransport against a ScriptedServer on the loopback interface and checks both ends of
 * the exchange: the requests the server recorded, and the response that send returned or the error
 * it threw. A test queues replies before the call that uses them, so the order of enqueue calls
 * has to match the order of requests. Tests that need tighter limits than the fixture's transport
 * build one of their own. Failures are mostly compared as whole error values, so the wording of a
 * message is checked along with its kind. Where speed matters, the time limit in the test is
 * shorter than the stall the server was told to make.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <latch>
#include <mutex>
#include <thread>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "HTTP/CurlHeaders.h"
#include "HTTP/CurlTransport.h"
#include "HTTP/TransportError.h"
#include "Support/ScriptedServer.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Kind = TransportError::Kind;
using test::readFile;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;
using test::writeFile;

// Headers, body and timeout keep their defaults; a test that wants a time limit of its own sets it
// on the returned request.
HTTPRequest get(std::string url) { return HTTPRequest{"GET", std::move(url)}; }

// A port on which nothing listens.
std::uint16_t closedPort() {
    // The socket is bound but not put into listening, so a connection to its port is refused at
    // once instead of waiting for an answer.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero here, which asks the kernel to pick a free one; getsockname then reads
    // back which one it picked.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname both reads and writes this length, so it must hold the size of the buffer before
    // the call.
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order. Port 8080 is the bytes 1F 90, which a
    // little-endian machine would read as 36895 without this conversion.
    return ntohs(address.sin_port);
}

// Runs the call and hands back a copy of the TransportError it threw, so that a test can compare
// it in one expression. An exception of another type is not caught here and fails the test by
// itself.
template <class F>
TransportError transportErrorOf(F&& call) {
    try {
        call();
    } catch (const TransportError& error) {
        return error;
    }
    // FAIL would not compile here, as it returns from a void function. ADD_FAILURE records the
    // failure and goes on, so the function still needs a value to return; the placeholder below
    // only fills that place.
    ADD_FAILURE() << "no transport error";
    return TransportError(Kind::other, "none");
}

// GoogleTest builds a new fixture for each test, so the folders, the reply queue and the recorded
// requests start out fresh. The order of the members matters: transport is initialised from
// privateFolder, which therefore has to be declared before it.
class CurlTransportTest : public ::testing::Test {
protected:
    // Multipart bodies are laid out in the private folder, here one we watch.
    void SetUp() override { ::chmod(privateFolder.path().c_str(), 0700); }

    TempDir privateFolder;
    // Kept apart from privateFolder so that the files a test writes for itself do not show up when
    // it checks that the private folder is empty.
    TempDir dir;
    ScriptedServer server;
    CurlTransport transport = CurlTransport::api(privateFolder.path());
};

TEST_F(CurlTransportTest, SendsUserAgentUnlessTheRequestSetsItsOwn) {
    transport.send(get(server.url("/a?x=1")));
    // The name is in lower case on purpose: the caller's header must displace the default although
    // its spelling differs from User-Agent.
    transport.send(HTTPRequest{"GET", server.url("/b"), {{"user-agent", "x"}, {"X-Empty", ""}}});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a?x=1");
    EXPECT_EQ(requests[0].headers.value("User-Agent"), std::string(HTTP::userAgent));
    EXPECT_EQ(requests[1].headers.value("User-Agent"), "x");
    // An empty value must still reach the server. libcurl drops a header given as a name and a
    // bare colon, so an empty one needs a special form. The result "" means sent but empty, while
    // nullopt in the next check means not sent.
    EXPECT_EQ(requests[1].headers.value("X-Empty"), "");
    EXPECT_EQ(requests[1].headers.value("Expect"), std::nullopt);
}

// No reply is queued here, so the server gives its default answer; only what it recorded matters.
TEST_F(CurlTransportTest, BodiesGoOutWithTheirBytesMethodAndContentType) {
    // The length is passed because the string holds a NUL, at which the constructor taking only a
    // pointer would stop. Four letters, the NUL and the byte 1 make 6.
    writeFile(dir / "clip.ogg", std::string("OggS\0\1", 6));
    struct Case {
        const char* label;
        HTTPRequest request;
        std::string body;
        // With nullopt the header must be absent. libcurl gives posts a form content type unless
        // told otherwise, so the cases without a type check that this default does not get out.
        std::optional<std::string> contentType;
    };
    // In the form case the space becomes "+" and the "&" inside the value becomes %26, so that it
    // cannot be taken for the separator between two fields.
    const Case cases[] = {
        {"data",
         {"POST", server.url("/"), {}, HTTPBody::data("{\"a\":1}", "application/json")},
         "{\"a\":1}",
         "application/json"},
        {"data without type", {"PUT", server.url("/"), {}, HTTPBody::data("raw")}, "raw", std::nullopt},
        {"form",
         {"POST", server.url("/"), {}, HTTPBody::form({{"a b", "x&y"}})},
         "a+b=x%26y",
         "application/x-www-form-urlencoded"},
        {"form keeps own type",
         {"POST", server.url("/"), {{"Content-Type", "text/plain"}}, HTTPBody::form({{"k", "v"}})},
         "k=v",
         "text/plain"},
        {"file",
         {"PATCH", server.url("/"), {}, HTTPBody::file(dir / "clip.ogg", "audio/ogg")},
         std::string("OggS\0\1", 6),
         "audio/ogg"},
        {"empty post", {"POST", server.url("/")}, "", std::nullopt},
        {"delete", {"DELETE", server.url("/")}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        transport.send(c.request);
        // The calls run one after the other, so the last recorded request is the one just sent.
        auto recorded = server.requests().back();
        EXPECT_EQ(recorded.method, c.request.method) << c.label;
        EXPECT_EQ(recorded.body, c.body) << c.label;
        EXPECT_EQ(recorded.headers.value("Content-Type"), c.contentType) << c.label;
    }
}

// The error has to come through as the FileSystemError of the failed open, not wrapped in a
// TransportError, and it has to come before the server sees a request.
TEST_F(CurlTransportTest, MissingBodyFileFailsWithItsFileError) {
    try {
        transport.send(HTTPRequest{"POST", server.url("/"), {}, HTTPBody::file(dir / "missing.ogg")});
        // FAIL leaves the test function at once, so the check after the try block runs only when
        // the expected error was caught.
        FAIL() << "expected a failure";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error, FileSystemError("open", ENOENT));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlTransportTest, MultipartUploadSendsTheLaidOutFormAndLeavesNoFile) {
    writeFile(dir / "clip.ogg", std::string(300'000, 'a'));
    // The boundary is fixed, so laying out the same form twice gives the same bytes. That lets the
    // test compare the upload with a copy it wrote itself.
    MultipartForm form({MultipartForm::Field{"model_id", "scribe_v1"},
                        MultipartForm::File{"file", "clip.ogg", "audio/ogg", dir / "clip.ogg"}},
                       "ruvel-0A2B");
    form.write(dir / "expected");
    // The caller's text/plain has to give way here, unlike with a url-encoded form: without the
    // boundary in the header the server could not split the body.
    HTTPRequest request{
        "POST", server.url("/v1/speech-to-text"), {{"Content-Type", "text/plain"}}, HTTPBody::multipart(form)};
    // With nothing queued the server answers 404, and send returns that as an ordinary response
    // instead of throwing.
    EXPECT_EQ(transport.send(request).status, 404);
    auto recorded = server.requests().back();
    EXPECT_EQ(recorded.headers.value("Content-Type"), "multipart/form-data; boundary=ruvel-0A2B");
    EXPECT_EQ(recorded.body, readFile(dir / "expected"));
    EXPECT_TRUE(test::namesIn(privateFolder.path()).empty());

    // Failing in the network and failing while laying out leave nothing either.
    request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    EXPECT_THROW(transport.send(request), TransportError);
    // Index 1 is the File, after the Field at index 0. If the parts were reordered, std::get would
    // throw bad_variant_access.
    std::get<MultipartForm::File>(form.parts[1]).path = dir / "missing.ogg";
    // The body is built again from the changed form so that the request carries the new path.
    request.body = HTTPBody::multipart(form);
    // The URL still names the closed port. Getting the file's error instead of a refused
    // connection shows that the form is laid out before the transport connects.
    EXPECT_THROW(transport.send(request), FileSystemError);
    EXPECT_TRUE(test::namesIn(privateFolder.path()).empty());
}

TEST_F(CurlTransportTest, ReturnsAnyStatusWithHeadersAndBody) {
    // Two Via lines that differ only in case are sent to check that they come back as one header,
    // joined in the order they arrived.
    server.enqueue(
        ScriptedReply::answer(503, "busy", {{"Retry-After", "7"}, {"X-Request-Id", "r1"}, {"Via", "a"}, {"via", "b"}}));
    server.enqueue(ScriptedReply::answer(302, "", {{"Location", "/elsewhere"}}));
    auto busy = transport.send(get(server.url("/")));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "busy");
    EXPECT_EQ(busy.retryAfter(), Duration::seconds(7));
    EXPECT_EQ(busy.requestID(), "r1");
    EXPECT_EQ(busy.headers.value("Via"), "a, b");
    // API requests follow no redirect.
    auto moved = transport.send(get(server.url("/")));
    EXPECT_EQ(moved.status, 302);
    // Had the redirect been followed, a third request, for /elsewhere, would be recorded.
    EXPECT_EQ(server.requests().size(), 2u);

    // The line that starts with a space continues the header above it. The two parts are joined by
    // a single space, giving "a b".
    server.enqueue(ScriptedReply::rawBytes("HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\nContent-Length: 2\r\n\r\nok"));
    EXPECT_EQ(transport.send(get(server.url("/"))).headers.value("X-Long"), "a b");
}

TEST_F(CurlTransportTest, FailuresWithoutAUsableAnswerAreClassified) {
    // The first limit is 1 second and the second, for the whole transfer, is 10. The 3 second
    // stalls below therefore run into the first and stay clear of the second.
    CurlTransport quick(Duration::seconds(1), Duration::seconds(10), CurlTransport::apiAnswerLimit,
                        privateFolder.path());
    struct Case {
        const char* label;
        // Each case sets a reply, which the loop relies on when it dereferences this.
        std::optional<ScriptedReply> reply;
        TransportError expected;
    };
    // The kind depends on how the answer went missing: going quiet is a timeout, closing early is
    // a connection failure whether or not a part of the body came, and a status line that cannot
    // be read is a failed request.
    const Case cases[] = {
        {"stall before the answer", ScriptedReply::silence(3s), {Kind::timeout, "operation timed out"}},
        {"stall mid-body",
         ScriptedReply::stallMidBody(std::string(1000, 'x'), 10, 3s),
         {Kind::timeout, "operation timed out"}},
        {"garbage status line",
         ScriptedReply::rawBytes("GARBAGE\r\n\r\n"),
         {Kind::request, "request failed (URLError -1011)"}},
        {"close mid-body",
         ScriptedReply::closeMidBody(std::string(1000, 'x'), 10),
         {Kind::connect, "connection failed (URLError -1005)"}},
        {"close without an answer", ScriptedReply::rawBytes(""), {Kind::connect, "connection failed (URLError -1005)"}},
    };
    for (const auto& c : cases) {
        server.enqueue(*c.reply);
        EXPECT_EQ(transportErrorOf([&] { quick.send(get(server.url("/"))); }), c.expected) << c.label;
    }
    // A refused connection needs no scripted reply, so it is checked outside the table.
    std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    EXPECT_EQ(transportErrorOf([&] { quick.send(get(refused)); }),
              TransportError(Kind::cannotConnect, "connection refused (URLError -1004)"));
}

// An answer kept in memory is bounded as decoded: a long or endless body, or
// a small compressed one that unpacks to far more, fails at the bound
// without reading on.
TEST_F(CurlTransportTest, AnswersHeldInMemoryAreBounded) {
    // This is 1,048,576 bytes.
    constexpr std::size_t limit = 1 << 20;
    CurlTransport small(Duration::seconds(60), Duration::seconds(60), limit, privateFolder.path());

    // A body of exactly the limit still passes; the first failing size is one byte more, as the
    // first case below checks.
    server.enqueue(ScriptedReply::answer(200, std::string(limit, 'a')));
    EXPECT_EQ(small.send(get(server.url("/"))).body.size(), limit);
    // The server sends this compressed, and the body comes back unpacked to its 300,000 zero
    // bytes.
    server.enqueue(ScriptedReply::deflatedZeros(200, 300'000));
    auto unpacked = small.send(get(server.url("/")));
    EXPECT_EQ(unpacked.body, std::string(300'000, '\0'));
    // Bodies kept in memory ask for compression; a download to a file does not.
    EXPECT_TRUE(server.requests().back().headers.contains("Accept-Encoding"));

    struct Case {
        const char* label;
        ScriptedReply reply;
    };
    // The bound holds for error statuses too. The endless case sends three times the limit and
    // then stalls for 30 seconds, and the last case unpacks to 67,108,864 bytes.
    const Case cases[] = {
        {"one byte over", ScriptedReply::answer(200, std::string(limit + 1, 'a'))},
        {"error status", ScriptedReply::answer(500, std::string(limit + 1, 'e'))},
        {"endless", ScriptedReply::stallMidBody(std::string(3 * limit, 'x'), 3 * limit, 30s)},
        {"deflate bomb", ScriptedReply::deflatedZeros(200, 64 * limit)},
    };
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(transportErrorOf([&] { small.send(get(server.url("/"))); }), TransportError::answerTooLarge(limit))
            << c.label;
        // Half the length of the stall above, so a transport that waited for the end of the body
        // instead of stopping at the bound would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << c.label;
    }
    // The compressed body is itself smaller than the limit, so the failure in that case can only
    // come from counting unpacked bytes.
    EXPECT_LT(ScriptedReply::deflatedZeros(200, 64 * limit).body.size(), limit);
    EXPECT_EQ(CurlTransport::api(privateFolder.path()).answerLimit(), 64 << 20);
    EXPECT_EQ(CurlTransport::storage(privateFolder.path()).answerLimit(), 64 << 20);
    EXPECT_EQ(CurlTransport::upload(privateFolder.path()).answerLimit(), 256 << 20);
}

// An answer whose head holds about `bytes` of lines, each of a new name.
std::string answerWithHeaderLines(std::size_t bytes, int* count = nullptr) {
    // The Content-Length line counts as a header as well, which is why the reader of this answer
    // expects one field more than the count.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    int i = 0;
    // The size is tested before each line is added, so the head can end up past the target by less
    // than one line. The first line, "h0: v" with its line break, takes 7 bytes.
    for (; head.size() < bytes; ++i) head += "h" + std::to_string(i) + ": v\r\n";
    if (count) *count = i;
    return head + "\r\nok";
}

TEST_F(CurlTransportTest, ManyHeaderLinesAreReadWholeUpToTheBound) {
    int count = 0;
    // The 100 bytes to spare leave room for the line that crosses the target and for the blank
    // line that ends the head.
    server.enqueue(ScriptedReply::rawBytes(answerWithHeaderLines(ResponseHeaderReader::maxBytes - 100, &count)));
    auto response = transport.send(get(server.url("/")));
    EXPECT_EQ(response.body, "ok");
    EXPECT_EQ(response.headers.fields().size(), static_cast<std::size_t>(count) + 1);
    // Names count up from h0, so the last line sent is h followed by count - 1. Finding it shows
    // that the end of the head was not cut off.
    EXPECT_EQ(response.headers.value("h" + std::to_string(count - 1)), "v");

    server.enqueue(ScriptedReply::rawBytes(answerWithHeaderLines(ResponseHeaderReader::maxBytes + 100)));
    EXPECT_EQ(transportErrorOf([&] { transport.send(get(server.url("/"))); }),
              TransportError::headersTooLarge(ResponseHeaderReader::maxBytes));
}

TEST_F(CurlTransportTest, StopEndsARequestWhileHeaderLinesKeepComing) {
    // The head stays under the size bound, so a failure for too many headers cannot end the
    // request before the stop does.
    ScriptedReply trickle = ScriptedReply::rawBytes(answerWithHeaderLines(ResponseHeaderReader::maxBytes - 100));
    // 200 bytes every 5 ms is at most 40,000 bytes a second. Data keeps arriving in small pieces,
    // so the stop must be noticed between them and not only when the line is quiet.
    trickle.chunkSize = 200;
    trickle.chunkPause = 5ms;
    server.enqueue(trickle);
    std::stop_source stop;
    // Waits until the request has arrived and then a little longer, so that the stop falls among
    // the header lines. The thread is declared after the stop source it refers to, so it is joined
    // before that is destroyed.
    std::jthread stopper([&] {
        server.waitForRequests(1);
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(transport.send(get(server.url("/")), stop.get_token()), Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(CurlTransportTest, TimeOutsComeFromTheRequestAndTheTransport) {
    // The request's own limit applies below the transport's.
    server.enqueue(ScriptedReply::silence(3s));
    HTTPRequest request = get(server.url("/"));
    request.timeout = Duration::milliseconds(200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(transportErrorOf([&] { transport.send(request); }).isTimeout());
    // Less than the 3 seconds of silence, so the error must come from the request's own 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // The whole transfer is bounded even while data keeps coming.
    CurlTransport shortTotal(Duration::seconds(60), Duration::milliseconds(300), CurlTransport::apiAnswerLimit,
                             privateFolder.path());
    // 100 bytes, one every 50 ms, take about 5 seconds. No single pause is long enough to matter,
    // so only the 300 ms limit on the whole transfer can end this.
    ScriptedReply trickle = ScriptedReply::answer(200, std::string(100, 'x'));
    trickle.chunkSize = 1;
    trickle.chunkPause = 50ms;
    server.enqueue(trickle);
    EXPECT_TRUE(transportErrorOf([&] { shortTotal.send(get(server.url("/"))); }).isTimeout());

    // 604,800 seconds are 7 days and 2,700 seconds are 45 minutes.
    EXPECT_EQ(CurlTransport::api(privateFolder.path()).requestTimeout(), Duration::seconds(60));
    EXPECT_EQ(CurlTransport::storage(privateFolder.path()).resourceTimeout(), Duration::seconds(604'800));
    EXPECT_EQ(CurlTransport::upload(privateFolder.path()).requestTimeout(), Duration::seconds(2700));
    EXPECT_EQ(CurlTransport::upload(privateFolder.path()).resourceTimeout(), CurlTransport::uploadTimeout);
}

TEST_F(CurlTransportTest, StopTokenEndsAWaitingRequestWithCancelled) {
    server.enqueue(ScriptedReply::silence(10s));
    std::stop_source stop;
    // Waiting for the request to arrive makes sure the stop meets a call that is already waiting,
    // not one that has yet to start.
    std::jthread stopper([&] {
        server.waitForRequests(1);
        stop.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(transport.send(get(server.url("/")), stop.get_token()), Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // A stop before the call sends nothing.
    EXPECT_THROW(transport.send(get(server.url("/")), stop.get_token()), Cancelled);
    // A stop source stays stopped once asked, so the second call sees the same token already set
    // and the count remains at the first request.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A method or header line of the caller's that would write a request of its
// own (or a length the body does not have) is refused before anything goes
// out; so is a URL the transport does not speak.
TEST_F(CurlTransportTest, RequestsThatCouldSmuggleAnotherSendNothing) {
    // Written out as a method, this would form a complete request for /admin, and the GET at its
    // end would begin the real one.
    const std::string smuggled = "GET /admin HTTP/1.1\r\nHost: x\r\n\r\nGET";
    struct Case {
        HTTPRequest request;
        const char* message;
    };
    // A wrong length or transfer coding would let a server take the end of the body for a new
    // request, so these headers are refused whatever their value. Names match without regard to
    // case, and the message repeats the caller's spelling, as with "connection".
    const Case cases[] = {
        {{smuggled, server.url("/")}, "invalid request: the method is no HTTP token"},
        {{"", server.url("/")}, "invalid request: the method is no HTTP token"},
        {{"PO ST", server.url("/"), {}, HTTPBody::data("x")}, "invalid request: the method is no HTTP token"},
        {{"POST", server.url("/"), {{"Content-Length", "0"}}, HTTPBody::data("GET /admin HTTP/1.1\r\n\r\n")},
         "invalid request: header Content-Length is set by the transport"},
        {{"POST", server.url("/"), {{"Transfer-Encoding", "chunked"}}, HTTPBody::data("0\r\n\r\nGET / HTTP/1.1")},
         "invalid request: header Transfer-Encoding is set by the transport"},
        {{"GET", server.url("/"), {{"Host", "admin.internal"}}},
         "invalid request: header Host is set by the transport"},
        {{"GET", server.url("/"), {{"connection", "keep-alive"}}},
         "invalid request: header connection is set by the transport"},
        {{"GET", server.url("/"), {{"X-Key", "a\r\nX-Injected: 1"}}},
         "invalid request: the value of header X-Key holds a line break or NUL"},
        {get("ftp://127.0.0.1/"), "invalid request: the URL is no http or https URL"},
        {get("file:///etc/passwd"), "invalid request: the URL is no http or https URL"},
        {get("not a url"), "invalid request: the URL is no http or https URL"},
        {get(server.url("/a b")), "invalid request: the URL is no http or https URL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transportErrorOf([&] { transport.send(c.request); }), TransportError(Kind::other, c.message))
            << c.request.method << " " << c.request.url;
    }
    // This has to stand before the loop below, which does send requests.
    EXPECT_TRUE(server.requests().empty());

    // Methods the program uses still go out as they are.
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"}) {
        transport.send(HTTPRequest{method, server.url("/m")});
        EXPECT_EQ(server.requests().back().method, method);
    }
}

TEST_F(CurlTransportTest, LaterCallsReuseAnOpenConnection) {
    // The header tells the client that the server will keep the connection open, without which
    // there would be nothing to reuse.
    ScriptedReply keepAlive = ScriptedReply::answer(200, "a", {{"Connection", "keep-alive"}});
    server.enqueue(keepAlive);
    server.enqueue(keepAlive);
    // A copy shares the open connections of the original: the second request goes through the copy
    // and still arrives on the first one's connection.
    CurlTransport copy = transport;
    transport.send(get(server.url("/1")));
    copy.send(get(server.url("/2")));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
}

// A server may drop a kept connection just as the next request goes out:
// the request is sent again, whole, on a fresh connection.
TEST_F(CurlTransportTest, RequestOnADroppedConnectionIsSentAgainWhole) {
    writeFile(dir / "clip.ogg", std::string(200'000, 'c'));
    server.enqueue(ScriptedReply::answer(200, "a", {{"Connection", "keep-alive"}}));
    // Closes without an answer. On a new connection that is reported as a failure, but here the
    // connection was kept from the first request, so the transport tries again.
    server.enqueue(ScriptedReply::rawBytes(""));
    server.enqueue(ScriptedReply::answer(201, "stored"));
    transport.send(get(server.url("/first")));
    auto response = transport.send(HTTPRequest{"POST", server.url("/upload"), {}, HTTPBody::file(dir / "clip.ogg")});
    EXPECT_EQ(response.status, 201);
    auto requests = server.requests();
    // Two calls give three recorded requests, the upload being there twice.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_NE(requests[2].connection, requests[0].connection);
    // The second attempt must read the file from its start again; carrying on from where the first
    // one stopped would send a short or empty body.
    EXPECT_EQ(requests[2].body, readFile(dir / "clip.ogg"));
}

TEST_F(CurlTransportTest, ParallelCallsOnOneTransport) {
    constexpr int calls = 4;
    // Declared before the server whose handler uses it, so it is destroyed after the server.
    std::latch allArrived(calls);
    ScriptedServer gathering([&](const test::RecordedRequest& request) {
        allArrived.count_down();
        // Only requests in flight together can all get past this.
        bool together = allArrived.try_wait();
        // Waits at most 100 times 20 ms, or 2 seconds. A transport that sent one request at a time
        // would then get status 500 and fail the test, where an unbounded wait would hang it.
        // try_wait may also return false by chance, which asking again covers.
        for (int i = 0; i < 100 && !together; ++i) {
            std::this_thread::sleep_for(20ms);
            together = allArrived.try_wait();
        }
        return ScriptedReply::answer(together ? 200 : 500, request.target);
    });
    // Sized in advance so that each thread writes only to its own element and no lock is needed.
    std::vector<HTTPResponse> responses(calls);
    {
        // The threads are joined at the end of this block, so the responses are complete before
        // they are read below.
        std::vector<std::jthread> threads;
        for (int i = 0; i < calls; ++i) {
            // i is captured by value because the loop changes it while the threads run.
            threads.emplace_back(
                [&, i] { responses[i] = transport.send(get(gathering.url("/" + std::to_string(i)))); });
        }
    }
    for (int i = 0; i < calls; ++i) {
        EXPECT_EQ(responses[i].status, 200);
        // Each target comes back as the body, so an answer handed to the wrong call would show.
        EXPECT_EQ(responses[i].body, "/" + std::to_string(i));
    }
}

}  // namespace
}  // namespace ruvel
