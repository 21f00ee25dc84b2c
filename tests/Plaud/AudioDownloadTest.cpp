/*
 * Checks how a recording's audio gets from a storage link into a part file, and what is refused on
 * the way. `PlaudClient` judges the link first, then makes the folder, fetches without the
 * account's token, and at last verifies the length and MD5 of what arrived. The early tests call
 * the link, verification and file extension rules directly; the later ones run whole downloads
 * against the fixture's fake Plaud, or against a transport that only records. The fake hands out
 * queued replies before the audio set for a path, which is how retries and redirects are staged.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "PlaudClientFixture.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::FakePlaud;
using test::readFile;
using test::ScriptedReply;
using test::thrown;
using test::writeFile;

// "abc": its MD5 and SHA-256.
constexpr const char* abcMD5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* abcSHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class AudioDownloadTest : public ::testing::Test, public test::PlaudClientFixture {};

// Runs the verification alone on a file of three bytes, with the response built by hand. Only the
// headers matter here; the body is read from the file.
TEST_F(AudioDownloadTest, VerifyChecks) {
    const auto file = dir / "audio.part";
    writeFile(file, "abc");
    struct Case {
        const char* name;
        HTTPHeaders headers;
        std::optional<std::string> failure;  // the description, or success
        bool md5Verified;
    };
    // A length that cannot be read as a number counts as absent and never fails a download. An
    // ETag is compared only when 32 bytes remain without the quotes, whether or not they are
    // hexadecimal; the multipart one has 30 and the weak one starts with W/, so both are passed
    // over. Any Content-Encoding, even "identity", switches both checks off, and then
    // `md5Verified` stays false although the values match.
    const std::vector<Case> cases = {
        {"no headers", {}, std::nullopt, false},
        {"length with blanks", {{"Content-Length", " \t3 "}}, std::nullopt, false},
        {"length with a plus", {{"content-length", "+3"}}, std::nullopt, false},
        {"length not a number", {{"Content-Length", "three"}}, std::nullopt, false},
        {"length only blanks", {{"Content-Length", "  "}}, std::nullopt, false},
        {"length of two pluses", {{"Content-Length", "++3"}}, std::nullopt, false},
        {"wrong length",
         {{"Content-Length", "4096"}},
         "download integrity check failed: expected 4096 bytes, got 3",
         false},
        {"length beyond 64 bits counts as absent", {{"Content-Length", "18446744073709551616"}}, std::nullopt, false},
        {"right ETag in capitals and quotes", {{"ETag", "\"900150983CD24FB0D6963F7D28E17F72\""}}, std::nullopt, true},
        {"wrong ETag",
         {{"ETag", "\"00000000000000000000000000000000\""}},
         "download integrity check failed: MD5 does not match ETag",
         false},
        {"32 bytes, not hexadecimal",
         {{"ETag", "zz0150983cd24fb0d6963f7d28e17f72"}},
         "download integrity check failed: MD5 does not match ETag",
         false},
        {"multipart ETag", {{"ETag", "\"900150983cd24fb0d6963f7d28e1-2\""}}, std::nullopt, false},
        {"weak ETag", {{"ETag", "W/\"900150983cd24fb0d6963f7d28e17f72\""}}, std::nullopt, false},
        {"encoded: neither length nor MD5",
         {{"Content-Length", "4096"}, {"ETag", "00000000000000000000000000000000"}, {"Content-Encoding", "gzip"}},
         std::nullopt,
         false},
        {"encoded even when both match",
         {{"Content-Length", "3"}, {"ETag", abcMD5}, {"Content-Encoding", "identity"}},
         std::nullopt,
         false},
        {"length and ETag both right", {{"Content-Length", "3"}, {"ETag", abcMD5}}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        HTTPResponse response{200, c.headers, ""};
        // The expectations inside run only if `verify` returns. When it throws they are skipped,
        // and the comparison of descriptions below decides the row.
        auto error = thrown<PlaudError>([&] {
            auto result = PlaudClient::verify(response, file);
            EXPECT_EQ(result.bytes, 3u) << c.name;
            EXPECT_EQ(result.sha256, abcSHA256) << c.name;
            EXPECT_EQ(result.md5Verified, c.md5Verified) << c.name;
        });
        EXPECT_EQ(error ? std::optional(error->description()) : std::nullopt, c.failure) << c.name;
    }

    // Repeated quotes around the ETag are all removed, before the comparison and in the value that
    // is kept. The content type is kept whole, parameters included.
    auto result = PlaudClient::verify(
        {200, {{"ETag", "\"\"" + std::string(abcMD5) + "\"\""}, {"Content-Type", "audio/ogg; x=1"}}, ""}, file);
    EXPECT_EQ(result, (AudioDownload{3, abcMD5, abcSHA256, "audio/ogg; x=1", true}));
    // Quotes are taken from the two ends only: the closing one goes, while the inner one stays
    // because W/ stands before it.
    EXPECT_EQ(PlaudClient::verify({200, {{"ETag", "W/\"x\""}}, ""}, file).etag, "W/\"x");
    EXPECT_EQ(PlaudClient::verify({200, {{"ETag", "\"\""}}, ""}, file).etag, "");

    // An empty file fails even though no header contradicts it.
    writeFile(file, "");
    EXPECT_EQ(thrown<PlaudError>([&] {
                  PlaudClient::verify({200, {}, ""}, file);
              }),
              PlaudError::integrity("empty body"));
    EXPECT_EQ(thrown<PlaudError>([&] {
                  PlaudClient::verify({200, {}, ""}, dir / "missing");
              }),
              PlaudError::io("cannot open the downloaded file"));
    // A folder gets past the opening and fails at the first read, which is why its message differs
    // from that of the missing file.
    std::filesystem::create_directories(dir / "folder");
    EXPECT_EQ(thrown<PlaudError>([&] {
                  PlaudClient::verify({200, {}, ""}, dir / "folder");
              }),
              PlaudError::io("cannot read the downloaded file"));
}

TEST_F(AudioDownloadTest, VerifyReadsBeyondOneBlock) {
    const auto file = dir / "big.part";
    // 17 bytes past 3 MiB, so the last read of a loop over large blocks is a short one and its
    // count must be added as it is.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    // `i * 7` alone would repeat every 256 bytes; `i / 4099` moves the pattern on by one every
    // 4099 bytes.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4099);
    writeFile(file, body);
    auto result = PlaudClient::verify({200, {{"Content-Length", std::to_string(body.size())}}, ""}, file);
    EXPECT_EQ(result.bytes, body.size());
    // The same digest the archive computes of the file.
    EXPECT_EQ(result.sha256.size(), 64u);
    test::writeFile(dir / "copy", body);
    EXPECT_EQ(PlaudClient::verify({200, {}, ""}, dir / "copy").sha256, result.sha256);
}

// Holds each link against both policies. Validity is judged under either one; https and the
// storage domain matter only to the strict one.
TEST_F(AudioDownloadTest, LinkPolicies) {
    struct Case {
        const char* link;
        std::optional<std::string> strict;  // the refusal's text, or fetched
        std::optional<std::string> allowAny;
    };
    const std::string notUnder = "host is not " + std::string(storageDomain);
    // The strict rule wants a host below the domain, with a dot before it: the bare domain fails,
    // and so do a name that merely ends in the same letters and one that has the domain at its
    // front. Scheme and host are compared without regard to case. "https:/bucket" has one slash
    // and therefore no host, which makes it invalid under both policies.
    const std::vector<Case> cases = {
        {"https://bucket.s3.amazonaws.com/a.mp3?X-Amz-Signature=1", std::nullopt, std::nullopt},
        {"https://A.B.AMAZONAWS.COM/a.mp3", std::nullopt, std::nullopt},
        {"HTTPS://bucket.amazonaws.com/a.mp3", std::nullopt, std::nullopt},
        {"https://amazonaws.com/a.mp3", notUnder, std::nullopt},
        {"https://evilamazonaws.com/a.mp3", notUnder, std::nullopt},
        {"https://amazonaws.com.evil.example/a.mp3", notUnder, std::nullopt},
        {"http://bucket.s3.amazonaws.com/a.mp3", "not https", std::nullopt},
        {"https:///a.mp3", "not a valid URL", "not a valid URL"},
        {"https:/bucket.s3.amazonaws.com/a.mp3", "not a valid URL", "not a valid URL"},
        {"not a url", "not a valid URL", "not a valid URL"},
        {"/relative/a.mp3", "not a valid URL", "not a valid URL"},
        {"", "not a valid URL", "not a valid URL"},
    };
    auto strict = client(options(Duration::zero(), true, LinkPolicy::strict), freshTokens());
    auto any = client(options(Duration::zero(), true, LinkPolicy::allowAny), freshTokens());
    // Empty when the link is accepted, in which case `checkLink` must also hand it back unchanged.
    auto refusal = [](PlaudClient& c, const std::string& link) -> std::optional<std::string> {
        auto error = thrown<PlaudError>([&] { EXPECT_EQ(c.checkLink(link), link); });
        if (!error) return std::nullopt;
        EXPECT_EQ(error->kind(), PlaudError::Kind::refusedLink);
        return error->text();
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(*strict, c.link), c.strict) << c.link;
        EXPECT_EQ(refusal(*any, c.link), c.allowAny) << c.link;
    }
    // `text()` holds the bare reason; `description()` puts the refusal in front of it.
    EXPECT_EQ(thrown<PlaudError>([&] { strict->checkLink("http://x.amazonaws.com/"); })->description(),
              "refusing to fetch link: not https");
}

// The program pointed at a fake or staging Plaud fetches that service's own
// storage links (loopback http in the end-to-end walk); Plaud itself stays strict.
TEST_F(AudioDownloadTest, OnlyAnOverriddenAPIBaseLoosensTheLinkRule) {
    // An API base set to nothing counts as not set, and overriding only the sign-in address leaves
    // the rule strict.
    const struct {
        Environment environment;
        LinkPolicy policy;
    } cases[] = {
        {{}, LinkPolicy::strict},
        {{{"RUVEL_API_BASE", ""}}, LinkPolicy::strict},
        {{{"RUVEL_AUTH_URL", "http://127.0.0.1:9/authorize"}}, LinkPolicy::strict},
        {{{"RUVEL_API_BASE", "http://127.0.0.1:9"}}, LinkPolicy::allowAny},
    };
    for (const auto& c : cases) EXPECT_EQ(linkPolicyFor(c.environment), c.policy) << c.environment.size();
}

TEST_F(AudioDownloadTest, FileExtensions) {
    struct URLCase {
        const char* link;
        std::optional<std::string> extension;
    };
    // Only the last part of the path counts, without query or fragment, and the result is in small
    // letters. Five characters are accepted and six are not. "m%34a" would decode to "m4a", but
    // the escape is not decoded, so there is no extension.
    const URLCase links[] = {
        {"https://b.example/a/talk.M4A?response-content-type=audio/mpeg#x.mp3", "m4a"},
        {"https://b.example/a/talk.tar.ogg", "ogg"},
        {"https://b.example/a/", std::nullopt},
        {"https://b.example", std::nullopt},
        {"https://b.example/a/talk.abcdef", std::nullopt},
        {"https://b.example/a/talk.abcde", "abcde"},
        {"https://b.example/a/talk.", std::nullopt},
        {"https://b.example/a/talk.m%34a", std::nullopt},
        {"https://b.example/a.mp3/talk", std::nullopt},
        {"https://b.example/a/talk.mp-3", std::nullopt},
        {"not a url.mp3", std::nullopt},
    };
    for (const auto& c : links) EXPECT_EQ(AudioFormat::fileExtensionFromURL(c.link), c.extension) << c.link;

    struct TypeCase {
        const char* type;
        std::optional<std::string> extension;
    };
    // Parameters, blanks and case are put aside, and then the whole type must match: "audio/mpeg3"
    // is not taken for "audio/mpeg".
    const TypeCase types[] = {
        {"AUDIO/MPEG; charset=binary", "mp3"},
        {" audio/ogg ", "ogg"},
        {"application/ogg", "ogg"},
        {"audio/opus", "opus"},
        {"audio/mp4", "m4a"},
        {"audio/x-m4a", "m4a"},
        {"audio/wav", "wav"},
        {"audio/x-wav", "wav"},
        {"audio/wave", "wav"},
        {"audio/flac", "flac"},
        {"audio/aac", std::nullopt},
        {"", std::nullopt},
        {"audio/mpeg3", std::nullopt},
    };
    for (const auto& c : types) EXPECT_EQ(AudioFormat::fileExtensionFromContentType(c.type), c.extension) << c.type;
}

TEST_F(AudioDownloadTest, DownloadIntoThePartFile) {
    plaud.setAudio("a.ogg", {"abc", {{"ETag", "\"" + std::string(abcMD5) + "\""}, {"Content-Type", "audio/ogg"}}});
    auto c = client(options(), freshTokens());
    c->currentUser();  // a spaced call just before: the download does not wait for it
    // Neither the year's nor the month's folder exists yet; the download makes them.
    const auto part = dir / "2024" / "03" / ".audio.ogg.part";
    auto result = c->downloadAudio(plaud.audioLink("a.ogg"), part);
    EXPECT_EQ(result, (AudioDownload{3, abcMD5, abcSHA256, "audio/ogg", true}));
    EXPECT_EQ(readFile(part), "abc");
    // No wait was recorded, although an API call came directly before the download.
    EXPECT_TRUE(waits().empty());

    auto requests = plaud.requests("GET", "/storage/a.ogg");
    ASSERT_EQ(requests.size(), 1u);
    // The client holds fresh tokens, but the account's token must not travel to the storage host.
    EXPECT_FALSE(requests[0].headers.contains("Authorization"));
    EXPECT_EQ(requests[0].headers.value("User-Agent"), "ruvel/0.1.1");
}

// Whatever the reason for the failure, nothing may be left under the part file's name that could
// pass for a recording.
TEST_F(AudioDownloadTest, FailedDownloadsLeaveNoFile) {
    plaud.setAudio("wrong-etag", {"abc", {{"ETag", "00000000000000000000000000000000"}}});
    plaud.setAudio("expired", {"<Error>AccessDenied</Error>", {}, 403});
    plaud.setAudio("empty", {"", {}});
    struct Case {
        std::string name;
        PlaudError error;
    };
    // "missing" was never given to the fake, which answers 404. A 403 is reported as an expired
    // link and not as a bare status.
    const std::vector<Case> cases = {
        {"wrong-etag", PlaudError::integrity("MD5 does not match ETag")},
        {"expired", PlaudError::linkExpired()},
        {"missing", PlaudError::status(404, std::nullopt, std::nullopt)},
        {"empty", PlaudError::integrity("empty body")},
    };
    auto c = client(options(Duration::zero()), freshTokens());
    for (const auto& kase : cases) {
        const auto part = dir / (kase.name + ".part");
        // An older file is put there first, so the check below shows that a failed download also
        // removes what it found, not just what it wrote.
        writeFile(part, "an older part file");
        EXPECT_EQ(thrown<PlaudError>([&] { c->downloadAudio(plaud.audioLink(kase.name), part); }), kase.error)
            << kase.name;
        EXPECT_FALSE(std::filesystem::exists(part)) << kase.name;
    }
    EXPECT_EQ(PlaudError::linkExpired().description(), "storage link rejected (HTTP 403); it has probably expired");
}

TEST_F(AudioDownloadTest, RetriesAndEncodings) {
    auto c = client(options(Duration::zero()), freshTokens());
    plaud.setAudio("a", {"abc", {{"ETag", abcMD5}}});
    // The queued 503 is used up by the first request and the second gets the audio, hence two
    // requests.
    plaud.enqueue("GET", "/storage/a", ScriptedReply::answer(503, "slow down"));
    EXPECT_TRUE(c->downloadAudio(plaud.audioLink("a"), dir / "a.part").md5Verified);
    EXPECT_EQ(plaud.requests("GET", "/storage/a").size(), 2u);

    // With a content encoding the ETag is not compared: it may describe the encoded bytes.
    plaud.setAudio("b", {"abc", {{"ETag", "00000000000000000000000000000000"}, {"Content-Encoding", "identity"}}});
    auto encoded = c->downloadAudio(plaud.audioLink("b"), dir / "b.part");
    EXPECT_FALSE(encoded.md5Verified);
    EXPECT_EQ(encoded.sha256, abcSHA256);
}

// A chunked body of 12.5 MiB, 64 KiB a piece every 50 ms (10 s in all), under
// a "Content-Length" of 1,000 bytes.
std::string longerThanDeclared() {
    // Under HTTP the chunked encoding overrides the declared length, so the body does not simply
    // end at 1000 bytes; the download has to compare the two itself.
    std::string raw =
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n";
    const std::string piece(64 * 1024, 'a');
    // The chunk size is written in hexadecimal: 10000 is 65536, the length of `piece`. Change them
    // together, or the body is no longer valid chunked data.
    for (int i = 0; i < 200; ++i) raw += "10000\r\n" + piece + "\r\n";
    return raw + "0\r\n\r\n";
}

TEST_F(AudioDownloadTest, ABodyLongerThanItsLengthEndsAsSoonAsItPassesIt) {
    ScriptedReply reply = ScriptedReply::rawBytes(longerThanDeclared());
    reply.chunkSize = 64 * 1024;
    reply.chunkPause = std::chrono::milliseconds(50);
    plaud.enqueue("GET", "/storage/long", reply);
    auto c = client(options(Duration::zero()), freshTokens());
    const auto part = dir / "long" / ".audio.ogg.part";
    const auto start = std::chrono::steady_clock::now();
    const auto error = thrown<PlaudError>([&] { c->downloadAudio(plaud.audioLink("long"), part); });
    // The fake needs about 10 s to send everything, so finishing within 6 s means the download
    // broke off early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PlaudError::Kind::integrity);
    // How many bytes had arrived by then depends on timing, so only the start of the text is
    // fixed.
    EXPECT_TRUE(error->text().starts_with("expected 1000 bytes, got ")) << error->text();
    // Not retried: the answer would not get any better.
    EXPECT_EQ(plaud.requests("GET", "/storage/long").size(), 1u);
    // The folder made for the download may stay, but the part file must be gone.
    EXPECT_EQ(test::namesIn(dir / "long"), std::vector<std::string>{});
}

TEST_F(AudioDownloadTest, RefusedBeforeAnythingIsMade) {
    auto strict = client(options(Duration::zero(), true, LinkPolicy::strict), freshTokens());
    const auto part = dir / "new" / "a.part";
    // The fake's links are plain http, which the strict policy refuses before it creates the
    // folder or sends a request.
    EXPECT_EQ(thrown<PlaudError>([&] { strict->downloadAudio(plaud.audioLink("a"), part); }),
              PlaudError::refusedLink("not https"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    EXPECT_TRUE(plaud.requests().empty());

    // A plain file stands where the folder should be, so the folder cannot be made; this too must
    // come out before the storage is asked.
    writeFile(dir / "plain", "x");
    auto any = client(options(Duration::zero()), freshTokens());
    EXPECT_EQ(thrown<PlaudError>([&] { any->downloadAudio(plaud.audioLink("a"), dir / "plain" / "a.part"); }),
              PlaudError::io("cannot create the download folder"));
    EXPECT_TRUE(plaud.requests().empty());
}

// Records the request it is handed and answers every download with one status.
class RecordingTransport : public Transport {
public:
    using Transport::download;
    HTTPResponse send(const HTTPRequest& request, std::stop_token) override {
        seen.push_back(request);
        return {500, {}, ""};
    }
    // The using declaration above keeps the base's other overloads of this name visible, which
    // this override would otherwise hide.
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path&, std::stop_token) override {
        seen.push_back(request);
        // The redirect is handed back as it stands, as a transport does when it will not follow
        // it, and the file is left unwritten.
        return {302, {{"Location", "https://elsewhere.example/a"}}, ""};
    }
    std::vector<HTTPRequest> seen;
};

TEST_F(AudioDownloadTest, AStrictLinkKeepsItsRedirectsUnderTheStorageDomain) {
    RecordingTransport recorder;
    // The recorder takes the place of the storage transport only, so the link can name a real host
    // without anything leaving the computer.
    PlaudClient strict(plaud.apiBase(), store(), freshTokens(), api, recorder,
                       options(Duration::zero(), true, LinkPolicy::strict));
    const std::string link = "https://bucket.s3.amazonaws.com/a.mp3?sig=1";
    // A redirect that was not followed ends the download as a plain status error, and the single
    // request below shows that it is not retried.
    EXPECT_EQ(thrown<PlaudError>([&] { strict.downloadAudio(link, dir / "a.part"); }),
              PlaudError::status(302, std::nullopt, std::nullopt));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].url, link);
    // The client does not judge redirects itself; it passes the domain along with the request and
    // relies on the transport to keep to it.
    EXPECT_EQ(recorder.seen[0].redirectDomain, std::string(storageDomain));
    EXPECT_EQ(recorder.seen[0].headers, (HTTPHeaders{{"User-Agent", "ruvel/0.1.1"}}));

    // The real transport then refuses every hop outside the domain: even a
    // loopback hop it would otherwise follow.
    plaud.setAudio("a", {"abc", {}});
    plaud.enqueue("GET", "/storage/hop", ScriptedReply::answer(302, "", {{"Location", plaud.audioLink("a")}}));
    HTTPRequest hop{"GET", plaud.audioLink("hop")};
    hop.redirectDomain = std::string(storageDomain);
    // The refused hop shows as the 302 itself and not as an exception, and no file is made for it.
    EXPECT_EQ(storage.download(hop, dir / "hop.part").status, 302);
    EXPECT_FALSE(std::filesystem::exists(dir / "hop.part"));
    // Queued again because the first reply has been used up. The same hop without a redirect
    // domain is followed to the audio, so it was the domain that stopped it before.
    plaud.enqueue("GET", "/storage/hop", ScriptedReply::answer(302, "", {{"Location", plaud.audioLink("a")}}));
    EXPECT_EQ(storage.download({"GET", plaud.audioLink("hop")}, dir / "hop.part").status, 200);
}

}  // namespace
}  // namespace ruvel
