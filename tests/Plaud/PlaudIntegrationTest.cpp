#include <gtest/gtest.h>

#include <vector>

#include "Base/Environment.h"
#include "Config/Config.h"
#include "HTTP/CurlTransport.h"
#include "Plaud/PlaudClient.h"
#include "Support/FakePlaud.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::FakePlaud;

// A sync's use of the client, end to end: configuration from the
// environment and the settings file, the real transports, the fake service.
TEST(PlaudIntegration, RefreshListDetailAndDownloadThroughTheConfiguredBase) {
    FakePlaud plaud;
    test::TempDir home;
    const auto app = home / "app";
    test::writeFile(app / "settings.json", R"({"request_delay_ms": 1})");
    Environment environment{{"RUVEL_API_BASE", plaud.apiBase() + "/"}, {"RUVEL_HOME", app.string()}};
    Config config = Config::load(home.path(), environment);
    ASSERT_EQ(config.apiBase, plaud.apiBase());

    const std::string audio = "OggS and the rest of a recording";
    plaud.setRecordings({FakePlaud::recording("r1"), FakePlaud::recording("r2")});
    plaud.setDetail("r2", FakePlaud::detail("r2", plaud.audioLink("r2.ogg")));
    plaud.setAudio("r2.ogg",
                   {audio, {{"ETag", "\"a3c2d0b1e4f5a6b7c8d9e0f1a2b3c4d5\""}, {"Content-Type", "audio/ogg"}}});
    plaud.issueTokens("access-new", "refresh-new");

    CurlTransport api = CurlTransport::api(home.path());
    CurlTransport storage = CurlTransport::storage(home.path());
    const Timestamp now(1'700'000'000, 0);
    // Obtained 13 hours ago: due for a refresh.
    TokenSet old{"access-1", "refresh-1", "bearer", (now.seconds() - 13 * 3600) * 1000};
    // The settings' delay of 1 ms replaces the 10 s given here.
    std::vector<Duration> waits;
    Sleeper recording{[&](Duration d, std::stop_token) { waits.push_back(d); }};
    PlaudClient::Options options{Duration::seconds(10), RetryPolicy::immediate, recording, LinkPolicy::allowAny, true,
                                 WallClock::fixed(now)};
    PlaudClient client(config, old, api, storage, options);

    EXPECT_TRUE(client.ensureFresh(now));
    EXPECT_EQ(TokenStore(config.paths.tokens()).load(),
              (TokenSet{"access-new", "refresh-new", "bearer", now.milliseconds()}));
    auto recordings = client.listAll();
    ASSERT_EQ(recordings.size(), 2u);
    auto detail = client.detail(recordings[1].id);
    ASSERT_TRUE(detail.detail.presignedURL.has_value());
    const auto part = config.paths.archive / ".audio.ogg.part";
    // The ETag is no MD5 of this audio: the check refuses it and the part file goes.
    EXPECT_THROW(client.downloadAudio(*detail.detail.presignedURL, part), PlaudError);
    EXPECT_FALSE(std::filesystem::exists(part));

    plaud.setAudio("r2.ogg", {audio, {{"Content-Type", "audio/ogg"}}});
    auto download = client.downloadAudio(*detail.detail.presignedURL, part);
    EXPECT_EQ(download.bytes, audio.size());
    EXPECT_EQ(test::readFile(part), audio);
    EXPECT_EQ(AudioFormat::fileExtensionFromContentType(*download.contentType), "ogg");

    for (Duration wait : waits) EXPECT_LE(wait, Duration::milliseconds(1));
    for (const auto& request : plaud.requests("GET", FakePlaud::filesPath)) {
        EXPECT_EQ(request.headers.value("Authorization"), "Bearer access-new");
    }
}

}  // namespace
}  // namespace ruvel
