/*
 * Runs whole passes of SyncRun::pass over the fake service and a temporary archive, and checks the
 * plan, counts, failures, progress steps and log lines. Most tests publish a listing, and many run
 * one pass to fill the archive, change the listing, the replies or a manifest, and run another,
 * whose plan compares the new listing with what the scan finds on disk. Archive, log and steps
 * last for the whole test while each pass() gets a new client, so a test that looks at the steps
 * of a later pass clears them first. Through onStep a test can act between planning and an action.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Support/LogCapture.h"
#include "Sync/SyncRun.h"
#include "SyncFixture.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::FakePlaud;
using test::ScriptedReply;
using Remote = test::SyncFixture::Remote;
using Counts = std::map<std::string, std::int64_t>;

class SyncPassTest : public ::testing::Test, protected test::SyncFixture {
protected:
    test::LogCapture log;
    std::mutex mutex;
    std::vector<PassProgress> steps;
    // Does nothing by default, because calling an empty std::function throws. The reporter looks
    // it up at each step, so a test can replace it between passes.
    std::function<void(const PassProgress&)> onStep = [](const PassProgress&) {};
    ProgressReporter reporter{[this](const PassProgress& step) {
        {
            std::lock_guard lock(mutex);
            steps.push_back(step);
        }
        // Called after the lock is released, so a hook may use reported() without locking the same
        // mutex twice.
        onStep(step);
    }};

    static Remote withAudio(const std::string& id, std::int64_t minute = 0) {
        Remote remote{id};
        // Pads the minute to two digits, as RFC 3339 needs: 7 gives 14:07:00Z. Different minutes
        // keep the recordings' starts apart.
        remote.startAt = "2024-03-05T14:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z";
        remote.audioName = id + ".ogg";
        remote.audio = {"audio of " + id, {}};
        return remote;
    }

    SyncReport pass(SyncOptions options = {}, std::optional<Trash> trash = std::nullopt,
                    StopRequest stop = StopRequest::none(), std::set<std::string> deleted = {}) {
        // A new client with fresh tokens for each pass; a session that ended in one pass does not
        // reach the next.
        auto own = client();
        return SyncRun::pass(*own, archive, options, now(), deleted, trash, reporter, stop);
    }

    // An empty id stands for the moments between actions, when no recording is being worked on.
    static PassProgress step(std::optional<std::string> id, int done, int total) {
        return {JobPhase::downloading, std::move(id), done, total, std::nullopt};
    }
    std::vector<PassProgress> reported() {
        std::lock_guard lock(mutex);
        return steps;
    }
    bool logged(const std::string& line) const {
        auto lines = log.lines("sync");
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The last instant Plaud could list rounds into year 10000 on its way to a
// folder name; filed where the scan never looked, it was downloaded again by
// every sync.
TEST_F(SyncPassTest, AStartAtTheVeryEndOfYear9999IsDownloadedOnce) {
    Remote last = withAudio("last");
    last.startAt = "9999-12-31T23:59:59.999999999Z";
    publish({last, withAudio("r1", 1)});
    EXPECT_TRUE(pass().failures.empty());
    EXPECT_EQ(downloads(), 2u);
    const SyncReport second = pass();
    EXPECT_TRUE(second.failures.empty());
    EXPECT_EQ(second.counts, (Counts{{"skip", 2}}));
    EXPECT_EQ(downloads(), 2u);
    const ArchiveScan scan = archive.scan();
    ASSERT_TRUE(scan.recordings.contains("last"));
    // The folder name cuts the time to the minute, 23:59, and does not round it up.
    EXPECT_EQ(scan.recordings.at("last").dir, archive.root() / "9999" / "12" / "9999-12-31_2359");
    // The manifest keeps the full fraction of a second that the folder name drops.
    EXPECT_EQ(scan.recordings.at("last").manifest.startAt, *Timestamp::fromRFC3339(last.startAt));
    EXPECT_FALSE(fs::exists(archive.root() / "10000"));
}

TEST_F(SyncPassTest, ReportsAStepBeforeAndAfterEachAction) {
    publish({withAudio("r1", 1), withAudio("r2", 2), withAudio("r3", 3)});
    SyncReport report = pass();
    // Three actions give seven steps: one at the start, then for each action one with its id and
    // the old count, and one without id and the count raised by one.
    EXPECT_EQ(reported(), (std::vector<PassProgress>{
                              step(std::nullopt, 0, 3), step("r1", 0, 3), step(std::nullopt, 1, 3), step("r2", 1, 3),
                              step(std::nullopt, 2, 3), step("r3", 2, 3), step(std::nullopt, 3, 3)}));
    // The counts hold planned actions and outcomes side by side, so the three recordings appear
    // under both keys.
    EXPECT_EQ(report.counts, (Counts{{"download", 3}, {"changed", 3}}));
    EXPECT_EQ(report.listed, 3);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(logged("list fetched: 3 recordings"));
    EXPECT_EQ(archive.scan().recordings.size(), 3u);

    // A second pass finds only skips: no step at all.
    steps.clear();
    report = pass();
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(report.counts, (Counts{{"skip", 3}}));
}

TEST_F(SyncPassTest, DryRunPlansButExecutesAndReportsNothing) {
    publish({withAudio("r1")});
    // A folder in the place of a recording but without a manifest; the scan counts it as broken.
    fs::create_directories(archive.root() / "2024" / "03" / "2024-03-05 10.00.00");
    // The second flag asks for the dry run.
    SyncReport report = pass({false, true});
    EXPECT_EQ(report.plan.actions, (std::vector<SyncAction>{SyncAction::download("r1")}));
    // The plan is counted, but there is no "changed" entry because nothing ran.
    EXPECT_EQ(report.counts, (Counts{{"download", 1}}));
    EXPECT_EQ(report.brokenFolders, 1);
    EXPECT_EQ(report.listed, 1);
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(detailRequests("r1"), 0u);
    EXPECT_TRUE(logged("list fetched: 1 recordings"));
}

TEST_F(SyncPassTest, AStopBeforeTheFirstActionExecutesNothing) {
    publish({withAudio("r1"), withAudio("r2", 1)});
    SyncReport report = pass({}, std::nullopt, StopRequest([] { return true; }));
    // The opening step is still reported; the stop is asked for before the first action, so no
    // step with an id follows.
    EXPECT_EQ(reported(), (std::vector<PassProgress>{step(std::nullopt, 0, 2)}));
    EXPECT_EQ(detailRequests("r1"), 0u);
    // Counts of planned actions stay even when none of them ran.
    EXPECT_EQ(report.counts, (Counts{{"download", 2}}));
    EXPECT_TRUE(logged("stop requested; the remaining recordings wait for the next run"));
}

TEST_F(SyncPassTest, AFailedClearBlocksTheSameRecordingsCheck) {
    Remote remote = withAudio("r1");
    publish({remote});
    pass();
    LocalRecording local = archive.scan().recordings.at("r1");
    // A removal mark and no audio on a recording that is listed give two actions for the same id:
    // clear the mark, then check for audio.
    local.manifest.removedFromCloudAt = now();
    local.manifest.audio.reset();
    Archive::writeManifest(local.manifest, local.dir);
    // Once the scan has read it, the manifest cannot be replaced any more.
    onStep = [&](const PassProgress& progress) {
        if (progress.recordingID == "r1") {
            fs::remove(local.dir / ".manifest.json");
            // A folder with something in it takes the manifest's name, so the write that clears
            // the mark cannot replace it.
            fs::create_directories(local.dir / ".manifest.json" / "inside");
        }
    };
    steps.clear();
    SyncReport report = pass();
    EXPECT_EQ(report.plan.actions,
              (std::vector<SyncAction>{SyncAction::clearRemoved("r1"), SyncAction::check("r1", CheckReason::noAudio)}));
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].id, "r1");
    EXPECT_EQ(report.failures[0].error.rfind("archive i/o: ", 0), 0u) << report.failures[0].error;
    // The check stays counted as planned, but the two actions make one failure: the blocked check
    // is not a second one.
    EXPECT_EQ(report.counts, (Counts{{"clear_removed", 1}, {"check", 1}, {"failed", 1}}));
    // Only the first action has a step with its id. The blocked check just raises the count from 1
    // to 2, so the total is still reached.
    EXPECT_EQ(reported(), (std::vector<PassProgress>{step(std::nullopt, 0, 2), step("r1", 0, 2),
                                                     step(std::nullopt, 1, 2), step(std::nullopt, 2, 2)}));
    // This one request comes from the first pass; the blocked check sent none.
    EXPECT_EQ(detailRequests("r1"), 1u);
    EXPECT_EQ(report.outcome(), Outcome::partialSync);
}

TEST_F(SyncPassTest, ASessionEndingDuringTheThirdOfFiveActionsStopsThePass) {
    std::vector<Remote> five;
    for (int i = 1; i <= 5; ++i) five.push_back(withAudio("r" + std::to_string(i), i));
    publish(five);
    // The 401 for r3 makes the client try a refresh, and the refusal queued next ends the session.
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r3", ScriptedReply::answer(401));
    plaud.enqueue("POST", FakePlaud::refreshPath, ScriptedReply::answer(401));
    SyncReport report = pass();
    EXPECT_TRUE(report.notAuthenticated);
    EXPECT_TRUE(report.failures.empty());
    // All five downloads stay in the plan's count; only r1 and r2 got as far as "changed".
    EXPECT_EQ(report.counts, (Counts{{"download", 5}, {"changed", 2}}));
    EXPECT_EQ(detailRequests("r4") + detailRequests("r5"), 0u);
    // r3 still counts as done, so the last step reads 3 of 5 although its download did not
    // succeed.
    EXPECT_EQ(reported().back(), step(std::nullopt, 3, 5));
    EXPECT_TRUE(logged("r3: session ended during sync"));
    EXPECT_EQ(report.outcome(), Outcome::notAuthenticated);
}

TEST_F(SyncPassTest, CountsKeepThePlanAndAddOutcomes) {
    publish({withAudio("r1", 1), withAudio("r2", 2)});
    pass();
    // r1 comes back changed in length; r2's check fails; r3 is new but already gone.
    Remote longer = withAudio("r1", 1);
    // A duration other than the archived one makes the plan check the recording; r2 below gets its
    // check the same way.
    longer.duration = 90'000;
    Remote failing = withAudio("r2", 2);
    failing.duration = 1;
    publish({longer, failing, Remote{"r3"}});
    plaud.setDetail("r3", "");
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r3", ScriptedReply::answer(404));
    plaud.enqueue("GET", std::string(FakePlaud::filesPath) + "r2", ScriptedReply::answer(400));
    SyncReport report = pass();
    // Two checks and one download are the plan. The other three are outcomes: r1 changed, r3
    // removed in the cloud, r2 failed.
    EXPECT_EQ(report.counts,
              (Counts{{"check", 2}, {"download", 1}, {"changed", 1}, {"removed_in_cloud", 1}, {"failed", 1}}));
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].id, "r2");
    // The log shows <private> in place of the error text; the text itself is in report.failures.
    EXPECT_TRUE(logged("r2: check failed: <private>"));
}

TEST_F(SyncPassTest, VanishedRecordingsAreMarkedOrMovedToTheTrash) {
    publish({withAudio("r1", 1), withAudio("r2", 2), withAudio("r3", 3)});
    pass();
    publish({withAudio("r1", 1)});

    std::vector<fs::path> trashed;
    bool refuse = true;
    Trash trash([&](const fs::path& folder) {
        // EXDEV is what a rename across file systems gives. The flag is captured by reference, so
        // the same trash works once it is cleared.
        if (refuse) throw FileSystemError("rename", EXDEV);
        trashed.push_back(folder);
        fs::remove_all(folder);
    });
    // Taken before anything is moved, because a later scan no longer finds the trashed folders.
    auto folders = archive.scan().recordings;

    SyncReport report = pass({}, trash);
    EXPECT_EQ(report.plan.actions, (std::vector<SyncAction>{SyncAction::skip("r1"), SyncAction::trashRemoved("r2"),
                                                            SyncAction::trashRemoved("r3")}));
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].error, "archive i/o: " + FileSystemError("rename", EXDEV).description());
    // The key is absent, not zero, when nothing reached the trash.
    EXPECT_FALSE(report.counts.contains("trashed"));
    // The mark is written before the move, and stays after a failed one.
    EXPECT_EQ(Archive::readManifest(folders.at("r2").dir).removedFromCloudAt, now());

    // Marked now: no longer gone, so neither moved nor marked again.
    EXPECT_EQ(pass({}, trash).plan.actions, (std::vector<SyncAction>{SyncAction::skip("r1")}));

    // With the marks taken off by hand, the next plan sees both recordings as newly gone.
    for (const char* id : {"r2", "r3"}) {
        LocalRecording unmarked = archive.scan().recordings.at(id);
        unmarked.manifest.removedFromCloudAt.reset();
        Archive::writeManifest(unmarked.manifest, unmarked.dir);
    }
    refuse = false;
    report = pass({}, trash);
    EXPECT_EQ(report.counts, (Counts{{"skip", 1}, {"trash_removed", 2}, {"trashed", 2}}));
    EXPECT_EQ(trashed, (std::vector<fs::path>{folders.at("r2").dir, folders.at("r3").dir}));
    EXPECT_TRUE(logged("r2: gone from Plaud; moved to the Trash"));

    // Without a trash a vanished recording is only marked.
    publish({});
    // The list has to hold something, or no removal would be planned at all. r2 is in the trash by
    // now and is downloaded as new, which leaves r1 as the one that vanished.
    publish({withAudio("r2", 2)});
    report = pass();
    EXPECT_EQ(report.plan.actions,
              (std::vector<SyncAction>{SyncAction::download("r2"), SyncAction::markRemoved("r1")}));
    EXPECT_EQ(Archive::readManifest(folders.at("r1").dir).removedFromCloudAt, now());
    EXPECT_TRUE(logged("r1: manifest updated (mark_removed)"));
}

TEST_F(SyncPassTest, AnEmptyListingIsLoggedAndMarksNothing) {
    publish({withAudio("r1")});
    pass();
    publish({});
    SyncReport report = pass({}, Trash([](const fs::path&) {}));
    // An empty list does not count as every recording being deleted: even with a trash given,
    // neither a mark nor a move is planned.
    EXPECT_TRUE(report.plan.suppressedRemovals);
    EXPECT_TRUE(report.plan.actions.empty());
    EXPECT_TRUE(logged("remote list is empty but the archive holds 1 recordings; not marking anything removed"));
}

TEST_F(SyncPassTest, RefreshAndListingFailuresNameTheRunsOutcome) {
    struct Case {
        const char* name;
        std::string path;
        ScriptedReply reply;
        int answers;
        Outcome outcome;
        // Tells which exception leaves the pass: true for a PlaudError passed on as it is, false
        // for an AppError that already names the outcome.
        bool plaudError;
    };
    const std::vector<Case> cases{
        {"refresh refused", std::string(FakePlaud::refreshPath), ScriptedReply::answer(401), 1,
         Outcome::notAuthenticated, false},
        {"refresh answers 503", std::string(FakePlaud::refreshPath), ScriptedReply::answer(503), 4,
         Outcome::unavailable, false},
        {"refresh gets no HTTP answer", std::string(FakePlaud::refreshPath), ScriptedReply::rawBytes("garbage\r\n\r\n"),
         4, Outcome::unavailable, false},
        {"refresh answers 404", std::string(FakePlaud::refreshPath), ScriptedReply::answer(404), 1, Outcome::failure,
         true},
        {"listing answers 429", std::string(FakePlaud::filesPath), ScriptedReply::answer(429), 4, Outcome::unavailable,
         false},
    };
    for (const auto& c : cases) {
        const bool refresh = c.path == FakePlaud::refreshPath;
        // One reply for each request the client makes: four where it retries, one where it gives
        // up at once. A reply left over would spoil a later case.
        for (int i = 0; i < c.answers; ++i) plaud.enqueue(refresh ? "POST" : "GET", c.path, c.reply);
        // Obtained 13 hours ago: due for a refresh.
        TokenSet due{"access-1", "refresh-1", "bearer", (nowSeconds - 13 * 3600) * 1000};
        // Only the refresh cases start with old tokens. With fresh ones the client would go
        // straight to the listing and leave the queued refresh reply unused.
        PlaudClient own(plaud.apiBase(), store(), refresh ? due : freshTokens(), api, storage, options(now()));
        try {
            SyncRun::pass(own, archive, {}, now(), {}, std::nullopt, reporter, StopRequest::none());
            ADD_FAILURE() << c.name;
        } catch (const AppError& error) {
            // The type caught is part of the check: an AppError in a case that expects a
            // PlaudError fails here, and the other way round below.
            EXPECT_FALSE(c.plaudError) << c.name;
            EXPECT_EQ(error.outcome(), c.outcome) << c.name;
            if (c.outcome == Outcome::unavailable) {
                EXPECT_EQ(error.description().rfind("Plaud API unavailable: ", 0), 0u) << error.description();
            }
        } catch (const PlaudError& error) {
            EXPECT_TRUE(c.plaudError) << c.name << ": " << error.description();
            EXPECT_EQ(outcomeOf(error), c.outcome) << c.name;
        }
        // The next case starts with access-1 again, so the service has to accept that token
        // whatever this case did to the session.
        plaud.acceptAccessToken("access-1");
    }
}

TEST_F(SyncPassTest, AnUnreadableArchiveFailsThePass) {
    publish({withAudio("r1")});
    // A plain file where the root folder belongs. The pass has to throw, because taking the
    // archive for empty would plan every listed recording as a new download.
    test::writeFile(archive.root(), "not a folder");
    EXPECT_THROW(pass(), ArchiveError);
}

}  // namespace
}  // namespace ruvel
