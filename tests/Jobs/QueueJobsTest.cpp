/*
 * Checks the coordinator's jobs around the transcription queue: taking recordings out of it,
 * rendering transcripts again after a change of speaker names, and cancelling a transcribe-again
 * job. Each test builds a coordinator on a temporary archive, runs a job, and compares the
 * returned JobReport with what the job left in state.json, in the transcripts and in the log.
 */
#include <gtest/gtest.h>

#include <future>

#include "Jobs/SyncCoordinator.h"
#include "State/StateStore.h"
#include "Support/FileSizeLimit.h"
#include "Support/LogCapture.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/SpeakerNames.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QueueJobs : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::LogCapture log;

    // Each call builds the configuration anew, but always on the same temporary paths. The
    // coordinator and the test's own store therefore meet at one state.json, and only the speaker
    // names differ between calls.
    Config config(Transcript::Names names = {}) {
        Config config = Config::defaults(archive.temp / "home", archive.temp / "app");
        config.paths.archive = archive.root;
        config.settings.transcription.speakerNames = std::move(names);
        return config;
    }
    SyncCoordinator::Dependencies deps() {
        SyncCoordinator::Dependencies deps;
        deps.timeZone = TimeZone::utc();
        // The trash callback does nothing with the path it is given.
        deps.trash = Trash([](const fs::path&) {});
        return deps;
    }
    StateStore store() { return StateStore(config().paths.state()); }
    // Replaces the whole queue instead of adding to it, so each row starts from exactly its own
    // list.
    void queue(std::vector<std::string> ids) {
        store().update([&](AppState& state) { state.transcription.retranscribe = std::move(ids); });
    }
};

TEST_F(QueueJobs, UnqueueRemovesTheGivenRecordingsAndKeepsTheOrderOfTheRest) {
    SyncCoordinator coordinator(config(), deps());
    struct Row {
        std::vector<std::string> queued;
        std::vector<std::string> asked;
        std::vector<std::string> left;
        std::string line;
    };
    // The first row asks for x, which is not queued, and for a twice. The count is of entries
    // removed, d and a, so the line says 2 and not 4.
    const Row rows[] = {
        {{"a", "b", "c", "d", "e"}, {"d", "a", "x", "a"}, {"b", "c", "e"}, "2 recording(s) taken out of the queue"},
        {{"a", "b"}, {"x"}, {"a", "b"}, "0 recording(s) taken out of the queue"},
        {{}, {}, {}, "0 recording(s) taken out of the queue"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        queue(row.queued);
        // Written even when nothing changes: an hour-old file is replaced.
        const auto old = fs::last_write_time(config().paths.state()) - 1h;
        // Setting the time back a full hour makes a rewrite visible even where file times are
        // coarse.
        fs::last_write_time(config().paths.state(), old);
        EXPECT_EQ(coordinator.unqueue(row.asked, JobOrigin::user),
                  JobReport::ending(JobKind::unqueue, JobOrigin::user));
        EXPECT_EQ(store().load().transcription.retranscribe, row.left);
        EXPECT_GT(fs::last_write_time(config().paths.state()), old);
        EXPECT_EQ(log.lines("transcribe").back(), row.line);
    }
}

TEST_F(QueueJobs, UnqueueFailsWhenStateJsonCannotBeWritten) {
    // A directory standing at the path of state.json makes the write fail.
    fs::create_directories(config().paths.state());
    SyncCoordinator coordinator(config(), deps());
    EXPECT_EQ(coordinator.unqueue({"a"}, JobOrigin::user),
              JobReport::ending(JobKind::unqueue, JobOrigin::user, JobProblem(JobProblem::Kind::failed)));
    // back() needs a line to exist, so an empty log has to stop the test here.
    ASSERT_FALSE(log.lines("transcribe").empty());
    EXPECT_TRUE(log.lines("transcribe").back().starts_with("cannot write state.json: "));
}

TEST_F(QueueJobs, RenderTranscriptsReportsFromTheCountsOfTheRerender) {
    const Transcript::Names names{{"voice_anna", "Anna"}};
    const std::string raw = test::rawTranscript({{"voice_anna", "good morning everyone", 0}});
    const fs::path rec = archive.add("2025-03-01_0900", "rec", raw).dir;

    // Names unchanged (none, none recorded): nothing is read or written.
    SyncCoordinator unchanged(config(), deps());
    EXPECT_EQ(unchanged.renderTranscripts(JobOrigin::user),
              JobReport::ending(JobKind::renderTranscripts, JobOrigin::user));
    EXPECT_FALSE(fs::exists(config().paths.state()));

    // One unreadable transcript does not fail the job.
    const fs::path garbled = archive.add("2025-03-02_0900", "garbled", raw).dir;
    // Replaces the valid transcript just added, so the next run meets one good recording and one
    // it cannot parse.
    test::writeFile(garbled / ".transcript.json", "not json");
    SyncCoordinator named(config(names), deps());
    EXPECT_EQ(named.renderTranscripts(JobOrigin::user), JobReport::ending(JobKind::renderTranscripts, JobOrigin::user));
    // The raw transcript holds only voice_anna in lower case, so a capitalised Anna can only come
    // from the names map.
    EXPECT_NE(test::readFile(rec / "transcript.md").find("Anna"), std::string::npos);
    fs::remove_all(garbled);

    // A transcript.md that cannot be written fails it.
    SyncCoordinator renamed(config({{"voice_anna", "Anna Nováková " + std::string(400, 'x')}}), deps());
    EXPECT_TRUE(test::withFileSizeLimit(400, [&] {
        return renamed.renderTranscripts(JobOrigin::user) ==
               JobReport::ending(JobKind::renderTranscripts, JobOrigin::user, JobProblem(JobProblem::Kind::failed));
    }));
}

// A body that waits until cancelled, reporting when it started.
SyncCoordinator::JobBody waitForCancel(std::promise<void>& entered) {
    // The promise is captured by reference and can be set only once, so each job needs its own,
    // and it must outlive the job.
    return [&entered](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl& control,
                      std::stop_token cancel) {
        entered.set_value();
        // 2000 waits of 5 ms bound the body to about 10 s, so a cancel that never arrives ends in
        // a normal report and not in a hang.
        for (int i = 0; i < 2000 && !cancel.stop_requested(); ++i) std::this_thread::sleep_for(5ms);
        if (cancel.stop_requested()) throw Cancelled();
        return JobReport::ending(control.kind(), origin);
    };
}

TEST_F(QueueJobs, CancelRetranscribeCancelsOnlyATranscribeAgainJob) {
    SyncCoordinator coordinator(config(), deps());
    for (const JobKind kind : {JobKind::retranscribe, JobKind::sync}) {
        SCOPED_TRACE(jobKindTable.toRaw(kind));
        std::promise<void> entered;
        auto job = std::async(std::launch::async,
                              [&] { return coordinator.perform(kind, JobOrigin::user, waitForCancel(entered)); });
        // The cancel must find the job's body already running; sent earlier, it could miss the
        // job.
        ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
        coordinator.cancelRetranscribe();
        if (kind == JobKind::retranscribe) {
            ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(job.get().problem, JobProblem(JobProblem::Kind::cancelled));
        } else {
            // Still running after 100 ms, the sync job has ignored cancelRetranscribe, and the
            // general cancel has to end it.
            EXPECT_EQ(job.wait_for(100ms), std::future_status::timeout);
            coordinator.cancel();
            // Waits for the body to return before the promise it refers to goes out of scope.
            job.get();
        }
    }
}

}  // namespace
}  // namespace ruvel
