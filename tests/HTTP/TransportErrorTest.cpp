/*
 * Checks how transport failures are classed and worded, and how the base Transport fills in
 * download forms that a subclass does not provide. Failures arrive as URL loading codes or as
 * libcurl results, the latter sometimes with a system errno, and end up as a TransportError with a
 * kind and a message. The kind decides whether a retry is allowed, while the message is compared
 * word for word. Two small transports at the end override only the plain download, so the progress
 * and observer forms have to be served by the base class.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>

#include "HTTP/CurlError.h"
#include "HTTP/Transport.h"
#include "HTTP/TransportError.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using Kind = TransportError::Kind;

TEST(TransportError, URLLoadingCodesByTheTable) {
    struct Case {
        long code;
        Kind kind;
        const char* message;
    };
    // Several codes share one kind but keep their own number in the message; only the timeout is
    // worded without one. Codes outside the table, such as -999 or a positive 5, become
    // Kind::other.
    const Case cases[] = {
        {-1001, Kind::timeout, "operation timed out"},
        {-1004, Kind::cannotConnect, "connection refused (URLError -1004)"},
        {-1003, Kind::connect, "connection failed (URLError -1003)"},
        {-1006, Kind::connect, "connection failed (URLError -1006)"},
        {-1009, Kind::connect, "connection failed (URLError -1009)"},
        {-1005, Kind::connect, "connection failed (URLError -1005)"},
        {-1018, Kind::connect, "connection failed (URLError -1018)"},
        {-1020, Kind::connect, "connection failed (URLError -1020)"},
        {-1019, Kind::connect, "connection failed (URLError -1019)"},
        {-1011, Kind::request, "request failed (URLError -1011)"},
        {-1014, Kind::request, "request failed (URLError -1014)"},
        {-1017, Kind::request, "request failed (URLError -1017)"},
        {-1008, Kind::request, "request failed (URLError -1008)"},
        {-999, Kind::other, "network error (URLError -999)"},
        {5, Kind::other, "network error (URLError 5)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransportError::fromURLErrorCode(c.code), TransportError(c.kind, c.message)) << c.code;
    }
}

TEST(TransportError, RetryableAndTimeoutByKind) {
    for (Kind kind : {Kind::cannotConnect, Kind::connect, Kind::timeout, Kind::request, Kind::other}) {
        TransportError error(kind, "x");
        // Kind::request counts as retryable although it covers malformed answers as well;
        // Kind::other is the one final kind.
        EXPECT_EQ(error.isRetryable(), kind != Kind::other);
        EXPECT_EQ(error.isTimeout(), kind == Kind::timeout);
    }
    TransportError error(Kind::connect, "x");
    EXPECT_EQ(error.description(), "x");
    EXPECT_STREQ(error.what(), "x");
    EXPECT_NE(error, TransportError(Kind::request, "x"));
    EXPECT_EQ(TransportError::notHTTP(), TransportError(Kind::request, "not an HTTP response"));
}

TEST(TransportError, AnswersTooLargeAndRequestsRefused) {
    // A limit is given in the largest unit that divides it evenly: 64 << 20 bytes reads as 64 MiB
    // and 256 << 10 as 256 KiB, while 1000 stays in bytes.
    EXPECT_EQ(TransportError::answerTooLarge(64 << 20),
              TransportError(Kind::request, "answer too large (over 64 MiB)"));
    EXPECT_EQ(TransportError::answerTooLarge(1000).message(), "answer too large (over 1000 bytes)");
    EXPECT_EQ(TransportError::headersTooLarge(256 << 10).message(), "answer headers too large (over 256 KiB)");
    EXPECT_EQ(TransportError::invalidRequest("x"), TransportError(Kind::other, "invalid request: x"));
}

TEST(TransportError, CurlResultsMapOntoTheRows) {
    struct Case {
        CURLcode code;
        const char* message;
    };
    // Different libcurl results may fall on one row: a partial file, an empty reply and failed
    // sends or receives all read as a lost connection, -1005. The numbers 35 and 47 in the last
    // rows are libcurl's own codes.
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, "operation timed out"},
        {CURLE_COULDNT_CONNECT, "connection refused (URLError -1004)"},
        {CURLE_COULDNT_RESOLVE_HOST, "connection failed (URLError -1003)"},
        {CURLE_PARTIAL_FILE, "connection failed (URLError -1005)"},
        {CURLE_GOT_NOTHING, "connection failed (URLError -1005)"},
        {CURLE_RECV_ERROR, "connection failed (URLError -1005)"},
        {CURLE_SEND_ERROR, "connection failed (URLError -1005)"},
        {CURLE_UNSUPPORTED_PROTOCOL, "request failed (URLError -1011)"},
        {CURLE_WEIRD_SERVER_REPLY, "request failed (URLError -1011)"},
        {CURLE_BAD_CONTENT_ENCODING, "request failed (URLError -1017)"},
        // Results of no row are curl's own, never dressed as URL loading codes.
        {CURLE_SSL_CONNECT_ERROR, "network error (libcurl error 35: SSL connect error)"},
        {CURLE_TOO_MANY_REDIRECTS, "network error (libcurl error 47: Number of redirects hit maximum amount)"},
    };
    // No system error is passed here, so a failed connect takes its default reading as a refusal.
    for (const auto& c : cases) EXPECT_EQ(transportErrorForCurl(c.code).message(), c.message) << c.code;
}

// A connect that fails because this machine has no network is no refusal by the host.
TEST(TransportError, FailedConnectsReadByTheSystemError) {
    struct Case {
        int systemError;
        TransportError expected;
    };
    // An errno of 0 means no cause is known and is treated like a refusal by the host. Only the
    // two network errors turn the result into -1009, which also changes its kind from
    // cannotConnect to connect.
    const Case cases[] = {
        {ECONNREFUSED, {Kind::cannotConnect, "connection refused (URLError -1004)"}},
        {EHOSTUNREACH, {Kind::cannotConnect, "connection refused (URLError -1004)"}},
        {0, {Kind::cannotConnect, "connection refused (URLError -1004)"}},
        {ENETUNREACH, {Kind::connect, "connection failed (URLError -1009)"}},
        {ENETDOWN, {Kind::connect, "connection failed (URLError -1009)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transportErrorForCurl(CURLE_COULDNT_CONNECT, c.systemError), c.expected) << c.systemError;
    }
    // The system error is consulted only for a failed connect; with a receive error the same
    // ENETDOWN changes nothing.
    EXPECT_EQ(transportErrorForCurl(CURLE_RECV_ERROR, ENETDOWN).message(), "connection failed (URLError -1005)");
}

// A transport that only knows plain downloads still answers the progress form.
class PlainDownloads : public Transport {
public:
    using Transport::download;
    HTTPResponse send(const HTTPRequest&, std::stop_token) override { return {}; }
    // Overriding one download overload hides the others from callers of this class; the using
    // declaration above makes them visible again.
    HTTPResponse download(const HTTPRequest&, const std::filesystem::path& destination, std::stop_token) override {
        lastDestination = destination;
        return HTTPResponse{200, {}, {}};
    }
    // Shows that the call reached the override, with the destination passed on unchanged.
    std::filesystem::path lastDestination;
};

TEST(Transport, ProgressFormFallsBackToThePlainDownload) {
    PlainDownloads transport;
    int calls = 0;
    auto response =
        transport.download(HTTPRequest{"GET", "http://127.0.0.1/"}, "/x/y", [&calls](std::int64_t) { ++calls; });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(transport.lastDestination, "/x/y");
    // The fallback has no view of the transfer, so a caller of the progress form must cope with a
    // callback that never runs.
    EXPECT_EQ(calls, 0);
}

// A transport that writes its downloads without looking at the bytes.
class WritingDownloads : public Transport {
public:
    using Transport::download;
    HTTPResponse send(const HTTPRequest&, std::stop_token) override { return {}; }
    HTTPResponse download(const HTTPRequest&, const std::filesystem::path& destination, std::stop_token) override {
        // Written whatever the status, so after a 404 there is also a file that could be read
        // back.
        test::writeFile(destination, body);
        return HTTPResponse{status, {}, {}};
    }
    std::string body;
    int status = 200;
};

TEST(Transport, ObserverFormReadsTheWrittenFileBackAfterASuccess) {
    test::TempDir temp;
    WritingDownloads transport;
    // Builds at least 3 MiB from running numbers, "0123...", rather than one repeated byte, so a
    // piece that is lost, doubled or out of order changes the text.
    for (std::size_t i = 0; transport.body.size() < (3 << 20); ++i) transport.body += std::to_string(i);
    std::string seen;
    // Appends, because the file may arrive in several pieces; their order must be that of the
    // file.
    const auto observe = [&seen](std::string_view piece) { seen += piece; };
    // The empty braces stand for no progress callback, which this form has to accept.
    EXPECT_EQ(transport.download(HTTPRequest{"GET", "http://127.0.0.1/"}, temp / "file", {}, observe).status, 200);
    EXPECT_EQ(seen, transport.body);

    // The observer only adds to the text, so without this the first download would still be in it.
    seen.clear();
    transport.status = 404;
    EXPECT_EQ(transport.download(HTTPRequest{"GET", "http://127.0.0.1/"}, temp / "other", {}, observe).status, 404);
    // The body of a failed answer is not what the caller asked for, so the observer must see none
    // of it even though the file was written.
    EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace ruvel
