/*
 * Checks downloads to a file: a success replaces the destination, and an error status, a broken
 * transfer, a cancel or an observer that throws leaves the old content in place. Most tests write
 * "old" first, queue replies on a loopback server, run one download, then look at the file and at
 * the names left in its folder. Redirects are covered too, including which headers travel on to
 * another origin. Unlike send, a download puts a successful body in the file and returns only the
 * status and headers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "HTTP/CurlTransfer.h"
#include "HTTP/CurlTransport.h"
#include "HTTP/TransportError.h"
#include "Support/ScriptedServer.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::ScriptedReply;
using test::ScriptedServer;
using test::TempDir;
using test::writeFile;

HTTPRequest getRequest(std::string url) { return HTTPRequest{"GET", std::move(url)}; }

// The folder given to the transport is also the destination's folder, so listing this one folder
// reveals a temporary file left in either role. It is declared first because the transport and the
// destination are both built from its path.
class DownloadTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedServer server;
    CurlTransport transport = CurlTransport::storage(dir.path());
    std::filesystem::path destination = dir / "audio.ogg";
};

TEST_F(DownloadTest, SuccessReplacesTheDestinationAndReturnsNoBody) {
    writeFile(destination, "old");
    server.enqueue(ScriptedReply::answer(200, "new audio", {{"Content-Type", "audio/ogg"}}));
    auto response = transport.download(getRequest(server.url("/a.ogg")), destination);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.headers.value("content-type"), "audio/ogg");
    EXPECT_EQ(readFile(destination), "new audio");
    // The folder holds nothing but the destination, so whatever the transfer used on the way is
    // gone.
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});

    // An empty success still counts as a new file: the earlier content is replaced by nothing
    // instead of being kept.
    server.enqueue(ScriptedReply::answer(200, ""));
    transport.download(getRequest(server.url("/empty")), destination);
    EXPECT_EQ(readFile(destination), "");
}

TEST_F(DownloadTest, ErrorStatusKeepsTheDestinationAndReturnsTheErrorBody) {
    writeFile(destination, "old");
    server.enqueue(ScriptedReply::answer(404, "{\"error\":\"gone\"}"));
    auto response = transport.download(getRequest(server.url("/a.ogg")), destination);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "{\"error\":\"gone\"}");
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});

    // No destination at all stays no destination.
    server.enqueue(ScriptedReply::answer(500, "x"));
    // This name did not exist before, and an error status must not create it, not even as an empty
    // file.
    transport.download(getRequest(server.url("/a.ogg")), dir / "new.ogg");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});
}

TEST_F(DownloadTest, ErrorBodyIsBoundedAndTheFileIsWrittenAsSent) {
    constexpr std::size_t limit = 1 << 20;
    CurlTransport small(Duration::seconds(60), Duration::seconds(60), limit, dir.path());
    writeFile(destination, "old");
    // One byte over the limit. The body of an error status is held in memory, so the transport's
    // answer limit applies to it.
    server.enqueue(ScriptedReply::answer(404, std::string(limit + 1, 'e')));
    try {
        small.download(getRequest(server.url("/a.ogg")), destination);
        ADD_FAILURE() << "no failure";
    } catch (const TransportError& error) {
        EXPECT_EQ(error, TransportError::answerTooLarge(limit));
    }
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});

    // A file asks for no content coding, so nothing unpacks into it; a
    // server that codes it anyway gets its bytes stored as they came.
    ScriptedReply coded = ScriptedReply::deflatedZeros(200, 64 * limit);
    server.enqueue(coded);
    small.download(getRequest(server.url("/a.ogg")), destination);
    // Compares with the compressed bytes the server sent, which shows that nothing was decoded on
    // the way to disk.
    EXPECT_EQ(readFile(destination), coded.body);
    EXPECT_FALSE(server.requests().back().headers.contains("Accept-Encoding"));
}

TEST_F(DownloadTest, BrokenTransferKeepsTheOldFileAndLeavesNoTemporary) {
    writeFile(destination, "old");
    // The connection closes after 5,000 of the 100,000 bytes, so a part of the body has arrived
    // when the transfer breaks.
    server.enqueue(ScriptedReply::closeMidBody(std::string(100'000, 'x'), 5000));
    EXPECT_THROW(transport.download(getRequest(server.url("/a.ogg")), destination), TransportError);
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});
}

TEST_F(DownloadTest, MissingDestinationFolderFailsBeforeAnyRequest) {
    // The folder is missing, not just the file. The error arrives before the server is contacted,
    // so no transfer is spent on a file that could not be stored.
    EXPECT_THROW(transport.download(getRequest(server.url("/")), dir / "missing" / "a.ogg"), FileSystemError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, CancelMidDownloadThrowsCancelledAndLeavesNoTemporary) {
    writeFile(destination, "old");
    // Sends 300,000 of 1,000,000 bytes and then goes quiet for 10 seconds, which leaves the
    // download unfinished when the stop comes.
    server.enqueue(ScriptedReply::stallMidBody(std::string(1'000'000, 'x'), 300'000, 10s));
    std::stop_source stop;
    auto progress = [&stop](std::int64_t received) {
        // A report of 0 can come before the first bytes, so the stop waits for a positive count to
        // be sure the body has begun.
        if (received > 0) stop.request_stop();
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(transport.download(getRequest(server.url("/a.ogg")), destination, progress, stop.get_token()),
                 Cancelled);
    // Shorter than the 10 second stall, so the cancel must have ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});
}

TEST_F(DownloadTest, ProgressGrowsAndStopsWhenTheDownloadReturns) {
    // Nine pieces of 10,000 bytes with pauses of 130 ms take about a second, long enough for
    // several progress reports.
    ScriptedReply trickle = ScriptedReply::answer(200, std::string(90'000, 'x'));
    trickle.chunkSize = 10'000;
    trickle.chunkPause = 130ms;
    server.enqueue(trickle);

    // Guards the reports so that the test does not depend on which thread calls the progress
    // function.
    std::mutex mutex;
    std::vector<std::int64_t> reports;
    auto progress = [&](std::int64_t received) {
        std::lock_guard lock(mutex);
        reports.push_back(received);
    };
    transport.download(getRequest(server.url("/a.ogg")), destination, progress);
    // A copy taken right after the return, to be compared with the list once more time has passed.
    std::vector<std::int64_t> atReturn;
    {
        std::lock_guard lock(mutex);
        atReturn = reports;
    }
    ASSERT_GE(atReturn.size(), 2u);
    EXPECT_TRUE(std::is_sorted(atReturn.begin(), atReturn.end()));
    // Reported while the body came; 0 when the first interval passed before
    // its first bytes, as on a busy machine.
    EXPECT_LT(atReturn.front(), 90'000);
    // The last report carries the full size, so a caller sees the download reach its end.
    EXPECT_EQ(atReturn.back(), 90'000);

    // Longer than one interval, so a report still made after the return would have been added by
    // now.
    std::this_thread::sleep_for(CurlTransfer::progressInterval + 100ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports, atReturn);
}

TEST_F(DownloadTest, TheObserverSeesTheFinalBodyInOrderAndWhatItThrowsEndsTheDownload) {
    std::string body;
    // The text counts up as "0,1,2," and so on, so a piece that was lost, repeated or out of place
    // would change the result. A body of one repeated letter would hide a swap.
    for (int i = 0; body.size() < 300'000; ++i) body += std::to_string(i) + ",";
    ScriptedReply pieces = ScriptedReply::answer(200, body);
    pieces.chunkSize = 70'000;
    // The redirect has a body of its own, which must not reach the observer; if it did, seen would
    // begin with that text.
    server.enqueue(ScriptedReply::answer(302, "the redirect's own body", {{"Location", "/next"}}));
    server.enqueue(pieces);
    std::string seen;
    int calls = 0;
    auto response = transport.download(getRequest(server.url("/a")), destination, {}, [&](std::string_view piece) {
        seen += piece;
        ++calls;
    });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(seen, body);
    // More than 300,000 bytes are sent in pieces of 70,000, so the observer should be called as
    // they come and not once at the end.
    EXPECT_GT(calls, 1);

    writeFile(destination, "old");
    // The observer's exception must leave download with its own type, not turned into a transport
    // error.
    server.enqueue(ScriptedReply::answer(200, body));
    EXPECT_THROW(transport.download(getRequest(server.url("/a")), destination, {},
                                    [](std::string_view) { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});
}

// A chunked body beside a "Content-Length" of 1,000 bytes, 64 KiB a piece.
std::string chunkedPast(std::size_t pieces, std::string_view extraHeader = {}) {
    // With both headers present, HTTP takes the chunked coding to frame the body, so the length of
    // 1000 does not end it by itself.
    std::string raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: chunked\r\n";
    // The extra header must bring its own line break, as the next line is added directly after it.
    raw += extraHeader;
    raw += "Connection: close\r\n\r\n";
    const std::string piece(64 * 1024, 'a');
    // Chunk sizes are hexadecimal: 10000 is 65,536, the same as 64 * 1024.
    for (std::size_t i = 0; i < pieces; ++i) raw += "10000\r\n" + piece + "\r\n";
    return raw + "0\r\n\r\n";
}

TEST_F(DownloadTest, ABodyPastItsDeclaredLengthEndsThereUnlessItIsCoded) {
    writeFile(destination, "old");
    // 200 pieces every 50 ms: 10 s to send in full.
    ScriptedReply endless = ScriptedReply::rawBytes(chunkedPast(200));
    // One pause for every 64 KiB, so the sending is spread out in time and an early end can be
    // told from a full read.
    endless.chunkSize = 64 * 1024;
    endless.chunkPause = 50ms;
    server.enqueue(endless);
    const auto start = std::chrono::steady_clock::now();
    try {
        transport.download(getRequest(server.url("/a.ogg")), destination);
        ADD_FAILURE() << "no failure";
    } catch (const LongerThanDeclared& error) {
        EXPECT_EQ(error.declared(), 1000u);
        EXPECT_GT(error.received(), 1000u);
        // The full body is 200 times 64 KiB, or 13,107,200 bytes. Staying within 1 MiB means the
        // download stopped after no more than 16 pieces.
        EXPECT_LE(error.received(), 1024u * 1024u);
        EXPECT_EQ(error.description(), "answer longer than its Content-Length of 1000 bytes");
    }
    // Below the 10 seconds the whole body needs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});

    // A coded body's length is not that of what it unpacks to: no bound from it.
    server.enqueue(ScriptedReply::rawBytes(chunkedPast(2, "Content-Encoding: gzip\r\n")));
    // The body is plain letters and not real gzip data, so this also shows that the header alone
    // does not make a download try to unpack.
    EXPECT_EQ(transport.download(getRequest(server.url("/a.ogg")), destination).status, 200);
    // Both pieces are stored whole, 131,072 bytes, far beyond the 1000 declared.
    EXPECT_EQ(readFile(destination).size(), 2u * 64 * 1024);
}

TEST_F(DownloadTest, FollowsRedirectsOnTheMachineButAPIRequestsDoNot) {
    // A second server has another port, which makes it another origin even though the machine is
    // the same.
    ScriptedServer other;
    other.enqueue(ScriptedReply::answer(200, "moved audio"));
    // The first redirect is relative and stays on this server; the second names the other server
    // in full.
    server.enqueue(ScriptedReply::answer(302, "", {{"Location", "/next"}}));
    server.enqueue(ScriptedReply::answer(307, "", {{"Location", other.url("/final")}}));
    HTTPRequest request{"GET", server.url("/a"), {{"Authorization", "Bearer secret"}, {"X-Api-Key", "k"}}};
    auto response = transport.download(request, destination);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(readFile(destination), "moved audio");

    auto first = server.requests();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].target, "/next");
    EXPECT_EQ(first[1].headers.value("Authorization"), "Bearer secret");  // same origin
    auto last = other.requests();
    ASSERT_EQ(last.size(), 1u);
    // Both the standard credential header and the caller's own X-Api-Key are held back from the
    // new origin, while the transport's User-Agent still goes along.
    EXPECT_EQ(last[0].headers.value("Authorization"), std::nullopt);
    EXPECT_EQ(last[0].headers.value("X-Api-Key"), std::nullopt);
    EXPECT_EQ(last[0].headers.value("User-Agent"), std::string(HTTP::userAgent));
}

// Plain http stays allowed between the machine's own addresses, IPv6 included.
TEST_F(DownloadTest, FollowsPlainRedirectsBetweenLoopbackAddressesOnly) {
    ScriptedServer six(nullptr, ScriptedServer::Listen::ipv6);
    six.enqueue(ScriptedReply::answer(200, "over ::1"));
    server.enqueue(ScriptedReply::answer(302, "", {{"Location", six.url("/final")}}));
    EXPECT_EQ(transport.download(getRequest(server.url("/a")), destination).status, 200);
    EXPECT_EQ(readFile(destination), "over ::1");

    // A numeric spelling of a loopback address is the address it reaches.
    std::string numeric = "http://0x7f.1:" + std::to_string(server.port()) + "/again";
    six.enqueue(ScriptedReply::answer(307, "", {{"Location", numeric}}));
    server.enqueue(ScriptedReply::answer(200, "numeric"));
    EXPECT_EQ(transport.download(getRequest(six.url("/b")), destination).status, 200);
    EXPECT_EQ(readFile(destination), "numeric");

    // Plain http off the machine is never followed.
    six.enqueue(ScriptedReply::answer(302, "", {{"Location", "http://192.0.2.1/x"}}));
    // The redirect itself is returned as the response. As 302 is no success, the file keeps the
    // content of the download before.
    EXPECT_EQ(transport.download(getRequest(six.url("/c")), destination).status, 302);
    EXPECT_EQ(readFile(destination), "numeric");
}

TEST_F(DownloadTest, TooManyRedirectsFail) {
    writeFile(destination, "old");
    // Answers every request with another redirect, so only the transport's own bound can end the
    // chain.
    ScriptedServer loop([](const test::RecordedRequest&) {
        return ScriptedReply::answer(302, "", {{"Location", "/again"}});
    });
    try {
        transport.download(getRequest(loop.url("/")), destination);
        FAIL() << "expected a failure";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::other);
    }
    // The first request and five followed redirects make six; the sixth 302 is the one that fails.
    EXPECT_EQ(loop.requests().size(), 6u);
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"audio.ogg"});
}

}  // namespace
}  // namespace ruvel
