/*
 * Checks how TranscribePlanner turns candidates, options and a fixed time into one action per
 * chosen candidate: skip, failed, wait or transcribe. The first tests build candidates in memory,
 * so the rules run without any files. The fixture tests then work on a recording on disk and
 * follow its manifest and transcript into a candidate, which is the input the planner takes. The
 * last test covers isRegularFile, which separates real files from folders, pipes and broken links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Files/FileAccess.h"
#include "Support/TempDir.h"
#include "Transcribe/TranscribePlanner.h"
#include "TranscribeFixture.h"

namespace ruvel {
namespace {

using Action = TranscribeAction;
using Reason = Action::SkipReason;

// Both strings have the length of a SHA-256 in hex. The helpers below default to audioHash on both
// sides, so a failure counts against the candidate's audio unless a case passes otherHash or no
// hash.
const std::string audioHash(64, 'a');
const std::string otherHash(64, 'b');
// The nanosecond part is not zero, so the boundary cases can differ from it by exactly one second
// or by exactly one nanosecond.
const Timestamp plannerNow(1'750'000'000, 500);

// Audio is present, and there is no transcript and no failure. Planned unchanged with default
// options, this gives a first transcription, so each case only sets what differs from that.
TranscriptionCandidate candidate(std::string id, Timestamp startAt = Timestamp(1'700'000'000, 0)) {
    return {std::move(id), startAt, 90'000, audioHash, false, false, std::nullopt};
}

TranscriptionErrorEntry failure(FailureClass failureClass, std::uint32_t attempts,
                                std::optional<Timestamp> next = std::nullopt,
                                std::optional<std::string> hash = audioHash) {
    TranscriptionErrorEntry entry;
    entry.failureClass = failureClass;
    entry.code = "http_500";
    entry.attempts = attempts;
    entry.lastAttemptAt = Timestamp(1'749'000'000, 0);
    entry.nextAttemptAt = next;
    // Passing nullopt as the hash leaves the field unset, which is not the same as a hash that
    // differs: the planner still applies such a failure to the audio at hand.
    if (hash) entry.audioSHA256 = *hash;
    return entry;
}

// The order of the rules is what matters here. Many cases satisfy two rules at once, and the
// expected action shows which one wins; moving a check in the planner changes those results.
TEST(TranscribePlanner, DecidesByTheFirstMatchingRule) {
    struct Case {
        const char* name;
        std::function<void(TranscriptionCandidate&, TranscribePlanOptions&)> setUp;
        Action expected;
    };
    // The flag follows whether the candidate already has a transcript, not whether a failure was
    // retried: "rejected, retry" expects false, "stale transcript" expects true. 90'000 is the
    // duration set by candidate().
    const Action transcribeNew{Action::Transcribe{"r", false, 90'000}};
    const Action transcribeAgain{Action::Transcribe{"r", true, 90'000}};
    const Timestamp oneSecondLater(plannerNow.seconds() + 1, plannerNow.nanoseconds());
    const Case cases[] = {
        {"no audio",
         [](auto& c, auto&) {
             // The transcript flags are set as well, so upToDate would also fit. Missing audio has
             // to be tested first.
             c.audioSHA256.reset();
             c.hasTranscript = c.transcriptCurrent = true;
         },
         {Action::Skip{"r", Reason::noAudio}}},
        {"current transcript",
         [](auto& c, auto&) { c.hasTranscript = c.transcriptCurrent = true; },
         {Action::Skip{"r", Reason::upToDate}}},
        {"current transcript with a failure",
         [](auto& c, auto&) {
             c.hasTranscript = c.transcriptCurrent = true;
             // Rejected, and with 9 attempts against a limit of 3, yet the answer is a skip: a
             // current transcript makes an old failure irrelevant.
             c.error = failure(FailureClass::rejected, 9);
         },
         {Action::Skip{"r", Reason::upToDate}}},
        {"current but forced",
         [](auto& c, auto& o) {
             c.hasTranscript = c.transcriptCurrent = true;
             // Forcing overrides upToDate, and the action says that a transcript is being
             // replaced.
             o.forced = {"r"};
         },
         transcribeAgain},
        {"no transcript, no failure", [](auto&, auto&) {}, transcribeNew},
        {"stale transcript", [](auto& c, auto&) { c.hasTranscript = true; }, transcribeAgain},
        {"rejected", [](auto& c, auto&) { c.error = failure(FailureClass::rejected, 1); }, {Action::Failed{"r"}}},
        {"rejected, retry",
         [](auto& c, auto& o) {
             c.error = failure(FailureClass::rejected, 1);
             o.retryFailed = true;
         },
         transcribeNew},
        {"forced but rejected",
         [](auto& c, auto& o) {
             c.hasTranscript = c.transcriptCurrent = true;
             c.error = failure(FailureClass::rejected, 1);
             // Forcing gets past the current transcript but not past the rejection. Only
             // retryFailed lifts a recorded failure in these cases.
             o.forced = {"r"};
         },
         {Action::Failed{"r"}}},
        {"attempts used up",
         [](auto& c, auto&) { c.error = failure(FailureClass::transient, 3); },
         {Action::Failed{"r"}}},
        {"attempts used up, retry",
         [](auto& c, auto& o) {
             // Far over the limit, to show that retryFailed ignores the count altogether instead
             // of granting one more attempt.
             c.error = failure(FailureClass::transient, 30);
             o.retryFailed = true;
         },
         transcribeNew},
        {"no attempts allowed",
         [](auto& c, auto& o) {
             c.error = failure(FailureClass::transient, 0);
             // Zero attempts against a limit of zero also counts as used up, because the count has
             // reached the limit.
             o.maxAttempts = 0;
         },
         {Action::Failed{"r"}}},
        {"rejected for other audio",
         [](auto& c, auto&) { c.error = failure(FailureClass::rejected, 9, {}, otherHash); }, transcribeNew},
        {"failure without a hash counts for this audio",
         [](auto& c, auto&) { c.error = failure(FailureClass::rejected, 1, {}, std::nullopt); },
         {Action::Failed{"r"}}},
        {"next attempt a second away",
         [&](auto& c, auto&) { c.error = failure(FailureClass::transient, 2, oneSecondLater); },
         {Action::Wait{"r", oneSecondLater}}},
        {"next attempt a nanosecond away",
         [&](auto& c, auto&) {
             // The seconds are equal and only the nanoseconds differ, 501 against 500. Comparing
             // whole seconds would wrongly call this attempt due.
             c.error =
                 failure(FailureClass::transient, 2, Timestamp(plannerNow.seconds(), plannerNow.nanoseconds() + 1));
         },
         {Action::Wait{"r", Timestamp(plannerNow.seconds(), plannerNow.nanoseconds() + 1)}}},
        {"next attempt due now", [&](auto& c, auto&) { c.error = failure(FailureClass::transient, 2, plannerNow); },
         transcribeNew},
        {"no next attempt recorded", [](auto& c, auto&) { c.error = failure(FailureClass::transient, 2); },
         transcribeNew},
    };
    for (const Case& c : cases) {
        TranscriptionCandidate subject = candidate("r");
        // Fresh options for each case, because setUp changes them: nothing forced, no retry of
        // failures, no restriction to chosen identifiers, and at most 3 attempts.
        TranscribePlanOptions options{{}, false, std::nullopt, 3};
        c.setUp(subject, options);
        EXPECT_EQ(TranscribePlanner::plan({subject}, options, plannerNow), std::vector<Action>{c.expected}) << c.name;
    }
}

std::vector<std::string> idsOf(const std::vector<Action>& actions) {
    std::vector<std::string> ids;
    for (const Action& action : actions) ids.push_back(action.id());
    return ids;
}

// Nanoseconds count in the start time: "first" at 4 comes before the three at 5, and those before
// the two at 9. Ties go by unsigned byte value, so "a1" (0x61) and "b0" (0x62) precede the one
// starting with 0xC3, and "B" (0x42) precedes "a" (0x61). "late" is a full second later and ends
// the list.
TEST(TranscribePlanner, OrdersOldestFirstThenByIdentifierBytes) {
    const Timestamp early(1'700'000'000, 5);
    const std::vector<TranscriptionCandidate> candidates = {
        candidate("b0", early),
        candidate("a1", early),
        candidate("late", Timestamp(1'700'000'001, 0)),
        candidate("a", Timestamp(1'700'000'000, 9)),
        candidate("B", Timestamp(1'700'000'000, 9)),
        candidate("\xC3\xA9", early),
        candidate("first", Timestamp(1'700'000'000, 4)),
    };
    const auto actions = TranscribePlanner::plan(candidates, {{}, false, std::nullopt, 3}, plannerNow);
    EXPECT_EQ(idsOf(actions), (std::vector<std::string>{"first", "a1", "b0", "\xC3\xA9", "B", "a", "late"}));
}

TEST(TranscribePlanner, PlansOnlyTheChosenIdentifiers) {
    const std::vector<TranscriptionCandidate> candidates = {candidate("a"), candidate("b")};
    // No set means no restriction, while an empty set chooses nothing. Merging the two would turn
    // an empty selection into a run over the whole archive.
    const auto plan = [&](std::optional<std::set<std::string>> ids) {
        return idsOf(TranscribePlanner::plan(candidates, {{}, false, ids, 3}, plannerNow));
    };
    EXPECT_EQ(plan(std::nullopt), (std::vector<std::string>{"a", "b"}));
    // A chosen identifier without a candidate is dropped silently and produces no action.
    EXPECT_EQ(plan(std::set<std::string>{"b", "missing"}), std::vector<std::string>{"b"});
    EXPECT_TRUE(plan(std::set<std::string>{}).empty());
    EXPECT_TRUE(TranscribePlanner::plan({}, {}, plannerNow).empty());
}

TEST(TranscribePlanner, ActionKindsAndReasonsHaveTheirTextForms) {
    EXPECT_EQ(transcribeActionKindTable.fromRaw("wait"), Action::Kind::wait);
    // The text forms are matched with their case, so "Wait" is unknown and gives nullopt.
    EXPECT_EQ(transcribeActionKindTable.fromRaw("Wait"), std::nullopt);
    EXPECT_EQ(skipReasonTable.toRaw(Reason::upToDate), "upToDate");
    EXPECT_EQ((Action{Action::Transcribe{"x", true, 5}}.kind()), Action::Kind::transcribe);
    EXPECT_EQ((Action{Action::Failed{"x"}}.kind()), Action::Kind::failed);
}

class PlannerCandidates : public testing::Test {
protected:
    LocalRecording recording(bool withTranscript) {
        LocalRecording made = test::addRecording(dir.path(), "r", "r", "audio.ogg", "OggS");
        // The failure is set only so that the test can see it carried over from the manifest into
        // the candidate.
        made.manifest.transcriptionError = failure(FailureClass::transient, 1);
        if (withTranscript) test::giveTranscript(made, "{}");
        return made;
    }

    test::TempDir dir;
};

// A transcript is current only if the manifest has an entry for it, the entry's hash matches the
// audio, and transcript.md is a regular file on disk. The first half meets all of these; each case
// below breaks one condition.
TEST_F(PlannerCandidates, TakeTheManifestAndCheckTheTranscriptOnDisk) {
    const LocalRecording current = recording(true);
    const TranscriptionCandidate made = TranscribePlanner::candidate(current);
    EXPECT_EQ(made.id, "r");
    EXPECT_EQ(made.startAt, current.manifest.startAt);
    EXPECT_EQ(made.durationMs, 90'000u);
    EXPECT_EQ(made.audioSHA256, current.manifest.audio->sha256.str());
    EXPECT_TRUE(made.hasTranscript);
    EXPECT_TRUE(made.transcriptCurrent);
    EXPECT_EQ(made.error, current.manifest.transcriptionError);
    EXPECT_EQ(TranscribePlanner::candidates({{"r", current}}), std::vector<TranscriptionCandidate>{made});

    struct Case {
        const char* name;
        std::function<void(LocalRecording&)> change;
        bool hasAudio;
    };
    // None of the changes removes the manifest's transcript entry, so hasTranscript stays true and
    // only transcriptCurrent falls. The last two also take away the audio hash, because there is
    // no usable audio to name.
    const Case cases[] = {
        {"other audio", [](LocalRecording& r) { r.manifest.transcript->audioSHA256 = otherHash; }, true},
        {"transcript.md deleted", [](LocalRecording& r) { std::filesystem::remove(r.dir / "transcript.md"); }, true},
        {"transcript.md a folder",
         [](LocalRecording& r) {
             std::filesystem::remove(r.dir / "transcript.md");
             std::filesystem::create_directory(r.dir / "transcript.md");
         },
         true},
        {"files missing", [](LocalRecording& r) { r.filesMissing = true; }, false},
        {"no audio entry", [](LocalRecording& r) { r.manifest.audio.reset(); }, false},
    };
    for (const Case& c : cases) {
        LocalRecording changed = recording(true);
        c.change(changed);
        const TranscriptionCandidate other = TranscribePlanner::candidate(changed);
        EXPECT_TRUE(other.hasTranscript) << c.name;
        EXPECT_FALSE(other.transcriptCurrent) << c.name;
        EXPECT_EQ(other.audioSHA256.has_value(), c.hasAudio) << c.name;
        // The next call builds "r" in the same temporary folder, so leftovers such as the
        // transcript.md folder have to go first.
        std::filesystem::remove_all(changed.dir);
    }
    EXPECT_FALSE(TranscribePlanner::candidate(recording(false)).hasTranscript);
}

TEST(TranscribePlannerFiles, OnlyRegularFilesCount) {
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    // Opening a FIFO for reading blocks until a writer appears, so a check that simply opened the
    // path would hang here instead of returning false.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(isRegularFile(dir / "file"));
    // Links are followed: one to a regular file counts, while the dangling one below does not.
    EXPECT_TRUE(isRegularFile(dir / "link"));
    for (const char* name : {"folder", "dangling", "fifo", "missing"}) {
        EXPECT_FALSE(isRegularFile(dir / name)) << name;
    }
}

}  // namespace
}  // namespace ruvel
