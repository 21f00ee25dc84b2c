/*
 * Drives SyncExecutor::syncRecording one recording at a time against the fake service and a
 * temporary archive, and checks the outcome it returns together with what is left on disk. Most
 * tests publish a Remote, archive it with a first sync, then change the service, the folder or the
 * time and sync again with the LocalRecording from before. The clock is fixed and moves only
 * through later(), so a new timestamp in a manifest points to the pass that wrote it. Replies
 * queued on the service and the counts of detail and storage requests show which calls a sync
 * made. The last test needs no service and checks how exceptions are turned into
 * SyncExecutionError.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Archive/Sha256File.h"
#include "HTTP/TransportError.h"
#include "Support/LogCapture.h"
#include "Sync/SyncExecutor.h"
#include "SyncFixture.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::FakePlaud;
using Remote = test::SyncFixture::Remote;

// "abc": its MD5, which the storage sends as the ETag.
constexpr const char* abcMD5 = "900150983cd24fb0d6963f7d28e17f72";

class SyncExecutorTest : public ::testing::Test, protected test::SyncFixture {
protected:
    // Must stay above executor: members are initialised in declaration order, and executor
    // dereferences this pointer. The SyncFixture base, with the archive and the transports, is
    // complete by then.
    std::unique_ptr<PlaudClient> plaudClient = client();
    SyncExecutor executor{*plaudClient, archive, now()};
    test::LogCapture log;

    static Remote withAudio(const std::string& id, const std::string& name, std::string body = "abc",
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
        Remote remote{id};
        remote.audioName = name;
        remote.audio = {std::move(body), std::move(headers)};
        return remote;
    }

    // Passes on only what the listing would show; the rest the executor has to request itself.
    // Without local the recording counts as new.
    SyncExecutor::Result sync(const Remote& remote, const std::optional<LocalRecording>& local = std::nullopt,
                              bool forceAudio = false, bool verify = false) {
        return executor.syncRecording(summary(remote), local, forceAudio, verify);
    }
    // The recording as archived by a first sync, read back by a scan.
    LocalRecording archived(const Remote& remote) {
        publish({remote});
        sync(remote);
        // Returns what the scan reads from disk rather than the result of the sync, so later steps
        // start from the stored state. If the first sync stored nothing, at() throws and the test
        // ends here.
        return archive.scan().recordings.at(remote.id);
    }
    // A later executor of another pass.
    SyncExecutor later(std::int64_t seconds) const {
        // Shares the client and the archive with executor; only the time written to manifests
        // differs. The client keeps its own fixed clock, so its tokens do not age along.
        return SyncExecutor(*plaudClient, archive, Timestamp(nowSeconds + seconds, 0));
    }

    static std::vector<std::string> partFiles(const fs::path& folder) {
        std::vector<std::string> parts;
        for (const auto& name : test::namesIn(folder)) {
            // The length is tested first because size() - 5 would wrap around for a shorter name
            // and substr would then throw.
            if (name.size() > 5 && name.substr(name.size() - 5) == ".part") parts.push_back(name);
        }
        return parts;
    }
};

TEST_F(SyncExecutorTest, NewRecordingGetsItsAudioAndManifest) {
    Remote remote = withAudio("r1", "r1.ogg", "abc", {{"ETag", std::string("\"") + abcMD5 + "\""}});
    publish({remote});
    auto result = sync(remote);

    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    ASSERT_TRUE(result.local);
    const fs::path folder = result.local->dir;
    EXPECT_EQ(test::readFile(folder / "audio.ogg"), "abc");
    EXPECT_TRUE(partFiles(folder).empty());
    const Manifest& manifest = result.local->manifest;
    // The returned manifest has to equal the stored one, so a caller can go on with the result
    // without reading the folder again.
    EXPECT_EQ(manifest, Archive::readManifest(folder));
    ASSERT_TRUE(manifest.audio);
    // The ETag was sent in double quotes and is stored without them. 3 is the length of "abc", and
    // the SHA-256 is taken over the same bytes.
    EXPECT_EQ(*manifest.audio, (AudioEntry{"audio.ogg", 3, CanonicalText(abcMD5), sha256Hex("abc")}));
    EXPECT_EQ(manifest.name, "Recording r1");
    EXPECT_EQ(manifest.firstSyncedAt, now());
    EXPECT_EQ(manifest.lastCheckedAt, now());
    EXPECT_EQ(manifest.lastChangedAt, now());
    EXPECT_FALSE(result.local->filesMissing);
}

TEST_F(SyncExecutorTest, NewRecordingWithoutLinkGetsAManifestWithoutAudio) {
    // Without an audioName the published detail carries no link. That is no failure: folder and
    // manifest are made, and no storage request goes out.
    Remote remote{"r1"};
    publish({remote});
    auto result = sync(remote);
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    ASSERT_TRUE(result.local);
    EXPECT_FALSE(Archive::readManifest(result.local->dir).audio);
    EXPECT_EQ(result.local->manifest.firstSyncedAt, now());
    EXPECT_EQ(result.local->manifest.lastChangedAt, now());
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(log.lines("sync"), (std::vector<std::string>{"r1: no audio available yet"}));
}

TEST_F(SyncExecutorTest, FinalExtensionComesFromTheLinkElseTheContentTypeElseBin) {
    struct Case {
        const char* link;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* file;
    };
    // The link's extension wins over the content type and is lowered: "a.MP3" sent as audio/ogg
    // becomes audio.mp3. Without one the content type decides, its parameters cut off, and an
    // unspecific or missing type ends in .bin.
    const std::vector<Case> cases{
        {"a.MP3", {{"Content-Type", "audio/ogg"}}, "audio.mp3"},
        {"b", {{"Content-Type", "audio/mpeg; charset=binary"}}, "audio.mp3"},
        {"c", {{"Content-Type", "application/octet-stream"}}, "audio.bin"},
        {"d", {}, "audio.bin"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new id makes each case a new recording. All four share the same start, so their
        // folders also have to be kept apart.
        Remote remote = withAudio("r" + std::to_string(++n), c.link, "abc", c.headers);
        publish({remote});
        auto result = sync(remote);
        ASSERT_TRUE(result.local) << c.link;
        // Comparing the whole listing also shows that no part file and no file of another case is
        // in the folder.
        EXPECT_EQ(test::namesIn(result.local->dir), (std::vector<std::string>{".manifest.json", c.file})) << c.link;
        EXPECT_EQ(result.local->manifest.audio->file, c.file) << c.link;
    }
}

TEST_F(SyncExecutorTest, ALinkWithoutExtensionDownloadsThroughAudioDownloadPart) {
    Remote remote = withAudio("r1", "r1");
    // Neither the link nor a header names a type here, so the archived file is audio.bin.
    LocalRecording local = archived(remote);
    // A folder where the part file goes makes the download fail; elsewhere it would not.
    const fs::path blocker = local.dir / ".audio.download.part" / "inside";
    // The inner folder keeps the blocker from being empty, so a plain remove of that one path
    // cannot clear it.
    fs::create_directories(blocker);
    EXPECT_THROW(sync(remote, local, true), SyncExecutionError);
    fs::remove_all(blocker.parent_path());
    // The same obstacle, now under a part name built from the final file. The download passes it,
    // because without an extension in the link the part file has a name that does not depend on
    // the final one.
    fs::create_directories(local.dir / ".audio.bin.part" / "inside");
    EXPECT_EQ(sync(remote, local, true).outcome, RecordingOutcome::synced(true));
}

TEST_F(SyncExecutorTest, UnchangedRecordingMovesOnlyItsCheckTime) {
    Remote remote = withAudio("r1", "r1.ogg");
    LocalRecording local = archived(remote);
    const std::size_t before = downloads();

    auto result = later(3600).syncRecording(summary(remote), local, false, false);
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(false));
    EXPECT_EQ(downloads(), before);
    // Starts from the archived manifest and changes one field, so a change in any other,
    // lastChangedAt included, fails the comparison.
    Manifest expected = local.manifest;
    expected.lastCheckedAt = Timestamp(nowSeconds + 3600, 0);
    EXPECT_EQ(Archive::readManifest(local.dir), expected);
    EXPECT_EQ(result.local->manifest, expected);
}

TEST_F(SyncExecutorTest, ChangedDurationCopiesTheDetailAndForcedAudioIsFetchedAgain) {
    Remote remote = withAudio("r1", "r1.ogg");
    LocalRecording local = archived(remote);
    // Duration and audio both change in the cloud, but the listed summary shows only the duration.
    remote.duration = 61'000;
    remote.audio.body = "abcd";
    publish({remote});
    const std::size_t before = downloads();

    auto result = later(60).syncRecording(summary(remote), local, false, false);
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    EXPECT_EQ(result.local->manifest.durationMs, 61'000u);
    EXPECT_EQ(result.local->manifest.lastChangedAt, Timestamp(nowSeconds + 60, 0));
    // A new duration updates the manifest without fetching the audio, even though the stored bytes
    // are now out of date. Only the forced sync below downloads them.
    EXPECT_EQ(downloads(), before);

    result = later(120).syncRecording(summary(remote), result.local, true, false);
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    EXPECT_EQ(downloads(), before + 1);
    EXPECT_EQ(test::readFile(result.local->dir / "audio.ogg"), "abcd");
    EXPECT_EQ(result.local->manifest.audio->bytes, 4u);
}

TEST_F(SyncExecutorTest, AFolderThatNoLongerFitsItsStartIsMovedAndCountsAsChanged) {
    Remote remote = withAudio("r1", "r1.ogg");
    LocalRecording local = archived(remote);
    const fs::path elsewhere = archive.root() / "2020" / "01" / "2020-01-01 00.00.00";
    // rename does not create missing parents, so the year and month folders have to exist first.
    fs::create_directories(elsewhere.parent_path());
    fs::rename(local.dir, elsewhere);
    // The executor gets the folder from local.dir, so the path has to follow the move made behind
    // its back.
    local.dir = elsewhere;

    auto result = later(60).syncRecording(summary(remote), local, false, false);
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    EXPECT_NE(result.local->dir, elsewhere);
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(result.local->manifest.lastChangedAt, Timestamp(nowSeconds + 60, 0));
    EXPECT_EQ(test::readFile(result.local->dir / "audio.ogg"), "abc");
}

TEST_F(SyncExecutorTest, OneByteCorruptionIsCaughtOnlyWithVerify) {
    Remote remote = withAudio("r1", "r1.ogg");
    LocalRecording local = archived(remote);
    // "abd" is as long as "abc", so comparing sizes cannot reveal the change; only reading the
    // file and comparing its checksum can.
    test::writeFile(local.dir / "audio.ogg", "abd");
    const std::size_t before = downloads();

    EXPECT_EQ(executor.syncRecording(summary(remote), local, false, false).outcome, RecordingOutcome::synced(false));
    EXPECT_EQ(downloads(), before);
    EXPECT_EQ(test::readFile(local.dir / "audio.ogg"), "abd");

    EXPECT_EQ(executor.syncRecording(summary(remote), local, false, true).outcome, RecordingOutcome::synced(true));
    EXPECT_EQ(downloads(), before + 1);
    EXPECT_EQ(test::readFile(local.dir / "audio.ogg"), "abc");
    auto lines = log.lines("sync");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "r1: local audio does not match its checksum; downloading again"),
              lines.end());
}

TEST_F(SyncExecutorTest, AChangedExtensionDeletesTheOldFileAndTheSameOneIsReplaced) {
    Remote remote = withAudio("r1", "r1.mp3");
    LocalRecording local = archived(remote);
    ASSERT_TRUE(fs::exists(local.dir / "audio.mp3"));

    remote = withAudio("r1", "r1.ogg", "new");
    publish({remote});
    auto result = sync(remote, local, true);
    // The exact listing shows that audio.mp3 went once audio.ogg was in place. Left behind, it
    // would be a second audio file that the manifest does not name.
    EXPECT_EQ(test::namesIn(result.local->dir), (std::vector<std::string>{".manifest.json", "audio.ogg"}));

    remote.audio.body = "newer";
    publish({remote});
    result = sync(remote, result.local, true);
    EXPECT_EQ(test::namesIn(result.local->dir), (std::vector<std::string>{".manifest.json", "audio.ogg"}));
    EXPECT_EQ(test::readFile(result.local->dir / "audio.ogg"), "newer");
}

TEST_F(SyncExecutorTest, AnExpiredLinkIsRetriedOnceWithAFreshDetail) {
    Remote remote = withAudio("r1", "r1.ogg");
    publish({remote});
    plaud.expireAudioLink("r1.ogg");
    auto result = sync(remote);
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(true));
    // One request for the detail whose link was refused, one for the detail fetched afterwards.
    EXPECT_EQ(detailRequests("r1"), 2u);
    EXPECT_EQ(test::readFile(result.local->dir / "audio.ogg"), "abc");
    auto lines = log.lines("sync");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "r1: storage link expired; fetching detail again (request id -)"),
              lines.end());

    Remote second = withAudio("r2", "r2.ogg");
    publish({second});
    // Two refusals use up the single retry: the second detail's link fails as well, and no third
    // detail is requested.
    plaud.expireAudioLink("r2.ogg", 2);
    try {
        sync(second);
        FAIL() << "a second expiry must fail";
    } catch (const SyncExecutionError& error) {
        EXPECT_EQ(error, SyncExecutionError::api(PlaudError::linkExpired()));
        EXPECT_EQ(error.description(), "storage link rejected (HTTP 403); it has probably expired");
    }
    EXPECT_EQ(detailRequests("r2"), 2u);
}

TEST_F(SyncExecutorTest, ADetailAnswering404MarksTheRecordingOnce) {
    Remote remote = withAudio("r1", "r1.ogg");
    LocalRecording local = archived(remote);
    // The queued reply answers the next detail request in place of the published detail, and only
    // that one.
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r1", test::ScriptedReply::answer(404));
    auto result = later(60).syncRecording(summary(remote), local, false, false);
    EXPECT_EQ(result.outcome, RecordingOutcome::removedInCloud());
    EXPECT_EQ(Archive::readManifest(local.dir).removedFromCloudAt, Timestamp(nowSeconds + 60, 0));
    // The check time stays that of the first sync: a 404 sets the mark but does not count as a
    // check.
    EXPECT_EQ(Archive::readManifest(local.dir).lastCheckedAt, now());

    // A later 404 keeps the first time and writes nothing.
    const auto written = fs::last_write_time(local.dir / ".manifest.json");
    const std::string bytes = test::readFile(local.dir / ".manifest.json");
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r1", test::ScriptedReply::answer(404));
    // result.local carries the mark from the first 404, which tells the executor that there is
    // nothing left to write.
    result = later(120).syncRecording(summary(remote), result.local, false, false);
    EXPECT_EQ(result.outcome, RecordingOutcome::removedInCloud());
    EXPECT_EQ(test::readFile(local.dir / ".manifest.json"), bytes);
    // The write time also catches a rewrite with identical bytes, which the comparison above would
    // miss.
    EXPECT_EQ(fs::last_write_time(local.dir / ".manifest.json"), written);

    // Listed again: the mark goes.
    result = later(180).syncRecording(summary(remote), result.local, false, false);
    // Taking the mark off rewrites the manifest but does not count as a change of the recording.
    EXPECT_EQ(result.outcome, RecordingOutcome::synced(false));
    EXPECT_FALSE(Archive::readManifest(local.dir).removedFromCloudAt);
}

TEST_F(SyncExecutorTest, A404ForANewRecordingCreatesNothingUnlessAFolderWasPlaced) {
    // Never published, so the service has no detail for this id.
    Remote remote{"gone"};
    auto result = sync(remote);
    EXPECT_EQ(result.outcome, RecordingOutcome::removedInCloud());
    EXPECT_FALSE(result.local);
    // Not even the root exists: neither building the Archive nor a 404 creates it, only placing a
    // recording does.
    EXPECT_FALSE(fs::exists(archive.root()));

    // After an expired link the folder exists and keeps the mark.
    Remote late = withAudio("late", "late.ogg");
    publish({late});
    plaud.expireAudioLink("late.ogg");
    // Replies are used in the order queued. The first detail brings a link, so a folder is placed;
    // the download is refused, and the detail fetched after that meets the 404.
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "late",
                  test::ScriptedReply::answer(200, FakePlaud::detail("late", plaud.audioLink("late.ogg"))));
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "late", test::ScriptedReply::answer(404));
    result = sync(late);
    EXPECT_EQ(result.outcome, RecordingOutcome::removedInCloud());
    ASSERT_TRUE(result.local);
    EXPECT_EQ(Archive::readManifest(result.local->dir).removedFromCloudAt, now());
}

TEST_F(SyncExecutorTest, AFailedRenameLeavesNoPartFile) {
    Remote remote = withAudio("r1", "r1.ogg");
    LocalRecording local = archived(remote);
    fs::remove(local.dir / "audio.ogg");
    // The download itself succeeds, since the part file has another name. Only the final rename
    // meets this folder, and a file cannot be renamed onto a folder.
    fs::create_directories(local.dir / "audio.ogg" / "inside");
    try {
        sync(remote, local, true);
        FAIL() << "the rename onto a folder must fail";
    } catch (const SyncExecutionError& error) {
        EXPECT_EQ(error.kind(), SyncExecutionError::Kind::archive);
        // rfind with position 0 tests for a prefix; the text after it comes from the system and is
        // left open.
        EXPECT_EQ(error.description().rfind("archive i/o: rename failed: ", 0), 0u) << error.description();
    }
    EXPECT_TRUE(partFiles(local.dir).empty());
}

TEST_F(SyncExecutorTest, OtherDetailFailuresAreApiErrorsWithTheirOutcome) {
    struct Case {
        int status;
        int answers;  // with the retries of a 429 or 5xx
        std::optional<Outcome> outcome;
        bool notAuthenticated;
    };
    for (const Case& c : {Case{401, 1, Outcome::notAuthenticated, true}, Case{503, 4, Outcome::unavailable, false},
                          Case{429, 4, Outcome::unavailable, false}, Case{400, 1, std::nullopt, false}}) {
        // A 401 is answered by a refresh first: refuse that too.
        if (c.status == 401) plaud.enqueue("POST", FakePlaud::refreshPath, test::ScriptedReply::answer(401));
        // The number of replies has to match the requests: one left over would answer the next
        // case, one too few would let a retry reach the normal answer. For 503 and 429 that is the
        // first try and three retries.
        for (int i = 0; i < c.answers; ++i) {
            plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r1", test::ScriptedReply::answer(c.status));
        }
        // A client of its own for each case, so the session that ends in the 401 case does not
        // carry over to the next.
        auto own = client();
        try {
            SyncExecutor(*own, archive, now()).syncRecording(summary(Remote{"r1"}), std::nullopt, false, false);
            FAIL() << c.status;
        } catch (const SyncExecutionError& error) {
            EXPECT_EQ(error.kind(), SyncExecutionError::Kind::api) << c.status;
            // A 400 concerns this one recording and names no outcome for the run, hence the empty
            // optional.
            EXPECT_EQ(error.outcome(), c.outcome) << c.status;
            EXPECT_EQ(error.isNotAuthenticated(), c.notAuthenticated) << c.status;
        }
    }
    EXPECT_FALSE(fs::exists(archive.root()));
}

TEST(SyncExecutionError, WrapKeepsEachKindOfFailure) {
    const PlaudError plaud = PlaudError::notFound("req-1");
    EXPECT_EQ(SyncExecutionError::wrap(plaud), SyncExecutionError::api(plaud));
    const ArchiveError archiveError = ArchiveError::missingManifest();
    EXPECT_EQ(SyncExecutionError::wrap(archiveError), SyncExecutionError::archive(archiveError));
    EXPECT_EQ(SyncExecutionError::wrap(archiveError).description(), "archive i/o: no manifest");
    // An error that is already wrapped comes back as it is and is not nested.
    EXPECT_EQ(SyncExecutionError::wrap(SyncExecutionError::api(plaud)), SyncExecutionError::api(plaud));
    // A transport failure counts as an API error of the network kind and keeps its message.
    EXPECT_EQ(SyncExecutionError::wrap(TransportError(TransportError::Kind::timeout, "timed out")),
              SyncExecutionError::api(PlaudError::network("timed out")));
    // An exception of unknown type loses its own text: "odd" does not appear in the description.
    EXPECT_EQ(SyncExecutionError::wrap(std::runtime_error("odd")).description(), "archive i/o: i/o failed");
    EXPECT_EQ(SyncExecutionError::wrap(FileSystemError("fsync", EIO)),
              SyncExecutionError::archive(ArchiveError::fileSystem(FileSystemError("fsync", EIO))));
    // A std::system_error has an error code but no name for the failed operation, so "i/o" takes
    // that place.
    EXPECT_EQ(SyncExecutionError::wrap(std::system_error(EACCES, std::generic_category())),
              SyncExecutionError::archive(ArchiveError::fileSystem(FileSystemError("i/o", EACCES))));
    EXPECT_EQ(SyncExecutionError::wrap(archiveError).outcome(), std::nullopt);
}

}  // namespace
}  // namespace ruvel
