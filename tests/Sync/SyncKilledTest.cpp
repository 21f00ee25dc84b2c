#include <gtest/gtest.h>

#include <random>

#include "Files/Atomic.h"
#include "Support/KilledChild.h"
#include "Support/TempDir.h"
#include "Sync/SyncRun.h"
#include "SyncFixture.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using Remote = test::SyncFixture::Remote;

class SyncKilled : public ::testing::Test, protected test::SyncFixture {
protected:
    // Five recordings of 1 MiB each, sent 64 KiB every 4 ms: a sync takes a
    // few hundred milliseconds, most of them inside audio downloads.
    SyncKilled() {
        std::vector<Remote> remotes;
        for (int i = 1; i <= 5; ++i) {
            Remote remote{"r" + std::to_string(i)};
            remote.startAt = "2024-03-0" + std::to_string(i) + "T09:00:00Z";
            remote.audioName = remote.id + ".ogg";
            remote.audio = {std::string(1 << 20, static_cast<char>('a' + i)), {{"Content-Type", "audio/ogg"}}};
            remote.audio.piece = 64 * 1024;
            remote.audio.pause = std::chrono::milliseconds(4);
            remotes.push_back(remote);
        }
        publish(remotes);
    }

    SyncReport sync(const Archive& into) {
        // Transports of its own: a child never shares the parent's connections.
        CurlTransport ownAPI = CurlTransport::api(dir.path());
        CurlTransport ownStorage = CurlTransport::storage(dir.path());
        PlaudClient plaudClient(plaud.apiBase(), store(), freshTokens(), ownAPI, ownStorage, options(now()));
        return SyncRun::pass(plaudClient, into, {}, now(), {}, std::nullopt, ProgressReporter::none(),
                             StopRequest::none());
    }
};

// A sync killed at a random point (kill -9) leaves temporaries in recording
// folders: the transport's ".<name>.part.tmp-XXXXXXXX" during a download, an
// Atomic write's ".<name>.tmp-XXXXXXXX" during a manifest write. The next sync
// visits those recordings again and removes them.
TEST_F(SyncKilled, TheNextSyncLeavesNoTemporaryInAnyRecordingFolder) {
    std::mt19937 random(37);
    std::uniform_int_distribution<int> moment(0, 600'000);  // microseconds
    int killed = 0;
    int leftBehind = 0;
    for (int round = 0; round < 16; ++round) {
        const Archive roundArchive(dir / ("Plaud-" + std::to_string(round)), TimeZone::utc());
        const auto after = std::chrono::microseconds(moment(random));
        // Every other round the moment counts from the first temporary on disk,
        // so a slow machine still sees kills inside the downloads.
        std::function<bool()> ready;
        if (round % 2 == 0) ready = [&] { return test::leftoverTemporaries(roundArchive.root()) > 0; };
        if (test::runKilledAfter([&] { sync(roundArchive); }, after, ready)) ++killed;
        if (test::leftoverTemporaries(roundArchive.root()) > 0) ++leftBehind;

        const SyncReport next = sync(roundArchive);
        EXPECT_TRUE(next.failures.empty()) << round;
        EXPECT_EQ(test::leftoverTemporaries(roundArchive.root()), 0u)
            << "round " << round << " killed after " << after.count();
        const ArchiveScan scan = roundArchive.scan();
        EXPECT_EQ(scan.recordings.size(), 5u) << round;
        for (const auto& [id, recording] : scan.recordings) {
            EXPECT_TRUE(recording.manifest.audio) << id;
            EXPECT_FALSE(recording.filesMissing) << id;
        }
    }
    // The kills did land inside the syncs, and did leave something behind.
    EXPECT_GE(killed, 6);
    EXPECT_GE(leftBehind, 3);
}

// Only the temporaries' own pattern goes, only in a recording's folder and
// never while the recording is being made here.
TEST(StaleTemporaries, OnlyAtomicTemporariesOfARecordingNotInProgress) {
    test::TempDir dir;
    const fs::path folder = dir / "2024" / "03" / "2024-03-05_0900";
    fs::create_directories(folder / ".x.tmp-0123abcd");
    const std::vector<std::string> stale{".manifest.json.tmp-0123abcd", "..audio.ogg.part.tmp-ffffffff",
                                         ".transcript.md.tmp-00000000"};
    const std::vector<std::string> kept{".manifest.json", "audio.ogg",       ".audio.ogg.part", "audio.ogg.part",
                                        ".tmp-0123abcd",  ".x.tmp-0123ABCD", ".x.tmp-0123abc",  ".x.tmp-0123abcde",
                                        "x.tmp-0123abcd", ".x.tmp-0123abcg", "notes.txt"};
    for (const auto& name : stale) test::writeFile(folder / name, "x");
    for (const auto& name : kept) test::writeFile(folder / name, "x");
    fs::create_symlink(folder / "notes.txt", folder / ".link.tmp-01234567");

    LocalRecording recording{folder, Manifest::fresh("r1", "", Timestamp(0, 0), 0, Timestamp(0, 0)), false};
    // Recorded here and without audio yet: a recording in progress.
    recording.manifest.origin = CanonicalText(std::string(Manifest::localOrigin));
    EXPECT_EQ(Archive::removeStaleTemporaries(recording), 0u);
    for (const auto& name : stale) EXPECT_TRUE(fs::exists(folder / name)) << name;

    recording.manifest.origin.reset();
    EXPECT_EQ(Archive::removeStaleTemporaries(recording), stale.size());
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / ".x.tmp-0123abcd"));
    EXPECT_TRUE(fs::is_symlink(folder / ".link.tmp-01234567"));
}

}  // namespace
}  // namespace ruvel
