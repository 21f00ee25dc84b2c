/*
 * Takes one archive through four syncs against a fake service: download everything, skip
 * everything, mark what vanished from the cloud, then move it to the Trash. Each stage builds on
 * the files and the saved state that the one before it left, so their order matters. The scan made
 * after the first run supplies the recordings' folders for the rest of the test.
 */
#include <gtest/gtest.h>

#include "Base/Environment.h"
#include "Config/Config.h"
#include "HTTP/CurlTransport.h"
#include "State/StateStore.h"
#include "Support/FakePlaud.h"
#include "Support/TempDir.h"
#include "Sync/SyncRun.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::FakePlaud;

// A whole sync as the coordinator runs it: the configuration from the
// environment and the settings file, the real libcurl transports, the fake
// service, an empty archive, then the runs that follow.
TEST(SyncEndToEnd, DownloadsThenSkipsThenHandlesRecordingsGoneFromTheCloud) {
    FakePlaud plaud;
    test::TempDir home;
    const fs::path app = home / "app";
    const fs::path archiveRoot = home / "Plaud";
    // Goes into the folder RUVEL_HOME names below; data_dir leads the sync to the same archiveRoot
    // that the scans read.
    test::writeFile(app / "settings.json", R"({"request_delay_ms": 0, "data_dir": ")" + archiveRoot.string() + R"("})");
    Environment environment{{"RUVEL_API_BASE", plaud.apiBase()}, {"RUVEL_HOME", app.string()}};
    Config config = Config::load(home.path(), environment);

    const std::vector<std::pair<std::string, std::string>> recordings{
        {"r1", "2024-03-05T09:00:00Z"}, {"r2", "2024-03-06T10:30:00Z"}, {"r3", "2024-04-01T18:45:10Z"}};
    // Lists only the first `count` recordings, so publish(1) later makes r2 and r3 vanish from the
    // cloud while r1 stays.
    auto publish = [&](std::size_t count) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& [id, start] = recordings[i];
            items.push_back(FakePlaud::recording(id, start));
        }
        plaud.setRecordings(items);
    };
    for (const auto& [id, start] : recordings) {
        // All three are served as audio/ogg, but only r3's link lacks an extension. The files
        // expected below, audio.mp3 for r1 and r2 and audio.ogg for r3, show that the link's
        // extension wins and the content type decides only without one.
        plaud.setDetail(id, FakePlaud::detail(id, plaud.audioLink(id + (id == "r3" ? "" : ".mp3")), start));
        plaud.setAudio(id + (id == "r3" ? "" : ".mp3"), {"audio of " + id, {{"Content-Type", "audio/ogg"}}});
    }
    publish(3);
    // The first run meets a dead link for r2 and still has to succeed; the two requests on r2's
    // path, checked below, show that it asked again.
    plaud.expireAudioLink("r2.mp3");

    const Timestamp now(1'750'000'000, 0);
    // The time saved with the tokens lies a minute before the run's clock, in milliseconds:
    // (1750000000 - 60) * 1000 = 1749999940000.
    TokenStore(config.paths.tokens()).save({"access-1", "refresh-1", "bearer", (now.seconds() - 60) * 1000});
    CurlTransport api = CurlTransport::api(home.path());
    CurlTransport storage = CurlTransport::storage(home.path());
    const PlaudClient::Options clientOptions{
        Duration::seconds(2), RetryPolicy::standard, Sleeper::task(), LinkPolicy::allowAny, true, WallClock::system()};
    // Every run shares the fixed clock, so the times it stamps can be compared exactly with `now`.
    // It captures `config` by reference, so a setting changed between runs counts in the next one.
    auto run = [&](const std::optional<Trash>& trash = std::nullopt) {
        return SyncRun::run(config, api, storage, {}, WallClock::fixed(now), clientOptions, TimeZone::utc(), true,
                            nullptr, nullptr, trash, ProgressReporter::none(), StopRequest::none());
    };

    SyncRunResult first = run();
    EXPECT_EQ(first.outcome, Outcome::success) << first.error.value_or("");
    ArchiveScan scan = Archive(archiveRoot, TimeZone::utc()).scan();
    ASSERT_EQ(scan.recordings.size(), 3u);
    std::map<std::string, fs::file_time_type> written;
    for (const auto& [id, local] : scan.recordings) {
        const std::string file = id == "r3" ? "audio.ogg" : "audio.mp3";
        // The exact list also shows that no partial download stays behind; names are sorted by
        // bytes, so the dot comes first.
        EXPECT_EQ(test::namesIn(local.dir), (std::vector<std::string>{".manifest.json", file})) << id;
        EXPECT_EQ(test::readFile(local.dir / file), "audio of " + id);
        EXPECT_EQ(local.manifest.firstSyncedAt, now);
        // Kept to show that the second run rewrites no manifest.
        written[id] = fs::last_write_time(local.dir / ".manifest.json");
    }
    AppState state = StateStore(config.paths.state()).load();
    ASSERT_TRUE(state.lastRun);
    EXPECT_EQ(state.lastRun->exitCode, 0);
    // Each new recording counts twice, as a download and as a change.
    EXPECT_EQ(state.lastRun->counts, (std::map<std::string, std::int64_t>{{"download", 3}, {"changed", 3}}));
    EXPECT_EQ(plaud.requests("GET", std::string(FakePlaud::filesPath) + "r2").size(), 2u);

    // Counted just before the run, so the check below sees the second run's requests alone.
    const std::size_t requestsBefore = plaud.requests().size();
    SyncRunResult second = run();
    EXPECT_EQ(second.outcome, Outcome::success);
    EXPECT_EQ(second.report->counts, (std::map<std::string, std::int64_t>{{"skip", 3}}));
    // Only the listing: no detail, no audio.
    EXPECT_EQ(plaud.requests().size(), requestsBefore + 1);
    for (const auto& [id, local] : scan.recordings) {
        EXPECT_EQ(fs::last_write_time(local.dir / ".manifest.json"), written[id]) << id;
    }

    publish(1);
    SyncRunResult marked = run();
    EXPECT_EQ(marked.report->counts, (std::map<std::string, std::int64_t>{{"skip", 1}, {"mark_removed", 2}}));
    for (const char* id : {"r2", "r3"}) {
        // Read from the folders of the first scan: the two are marked but still in their place in
        // the archive.
        EXPECT_EQ(Archive::readManifest(scan.recordings.at(id).dir).removedFromCloudAt, now) << id;
    }

    // With the Trash on, under the thresholds, recordings that vanish are moved there.
    for (const char* id : {"r2", "r3"}) {
        // Takes away the mark of the run before, so that the next run finds r2 and r3 newly
        // vanished; the cloud still lists only r1.
        Manifest manifest = Archive::readManifest(scan.recordings.at(id).dir);
        manifest.removedFromCloudAt.reset();
        Archive::writeManifest(manifest, scan.recordings.at(id).dir);
    }
    config.settings.trashRemovedRecordings = true;
    const fs::path data = home / "data";
    // The data folder lies inside the temporary home, so the test's recordings don't land in the
    // user's own Trash.
    SyncRunResult trashed = run(Trash::system({{"XDG_DATA_HOME", data.string()}, {"HOME", home.path().string()}}));
    EXPECT_EQ(trashed.outcome, Outcome::success) << trashed.report->failures.size();
    EXPECT_EQ(trashed.report->counts,
              (std::map<std::string, std::int64_t>{{"skip", 1}, {"trash_removed", 2}, {"trashed", 2}}));
    // Only r1 is left in the archive, and the two others now lie under the Trash's "files" folder,
    // so they were moved and not deleted.
    EXPECT_EQ(Archive(archiveRoot, TimeZone::utc()).scan().recordings.size(), 1u);
    EXPECT_EQ(test::namesIn(data / "Trash" / "files").size(), 2u);
}

}  // namespace
}  // namespace ruvel
