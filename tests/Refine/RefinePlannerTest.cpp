/*
 * Covers planning in two halves. The first feeds hand-made candidates and options to the planner
 * and checks the decision for cleanup and summary, the order of the actions and the reasons given
 * when no summary can be had. The second puts real folders on disk and checks the candidates read
 * from them, comparing `candidates`, which checks the transcript files, with `recordedCandidates`,
 * which takes the transcript's hash from the manifest. Some of those candidates then go through
 * `plan`, so that what was read is tied to what would be done.
 */
#include <gtest/gtest.h>

#include "ModelChoices.h"
#include "Refine/RefinePlanner.h"
#include "Support/TempDir.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using D = RefineDecision;

// The default hash of both `candidate()` and `failure()`, so an error applies to the candidate
// unless a row asks for `hashB`. It has the length of a SHA-256 in hex.
const std::string hashA(64, 'a');
const std::string hashB(64, 'b');
// Serves both as the planning time and as the start of a default candidate, which keeps retry
// times easy to place: before, at or after this instant.
const Timestamp now{1'700'000'000, 0};
using test::claude;
using test::gpt;

// Builds an error record that matches the default candidate. Without `next` there is no retry time
// to wait for, so only the attempts and the failure class can hold the step back.
ProcessingErrorEntry failure(RefineStep step, std::uint32_t attempts,
                             FailureClass failureClass = FailureClass::transient,
                             std::optional<Timestamp> next = std::nullopt, const std::string& hash = hashA) {
    ProcessingErrorEntry entry;
    entry.step = step;
    entry.failureClass = failureClass;
    entry.code = "timeout";
    entry.attempts = attempts;
    entry.lastAttemptAt = now;
    entry.nextAttemptAt = next;
    entry.transcriptSHA256 = hash;
    return entry;
}

// A candidate with nothing in its way: a transcript, neither step current and no error. Each row
// of the table below changes just what it is about.
RefineCandidate candidate(std::optional<std::string> hash = hashA) {
    return RefineCandidate{"rec", now, std::move(hash), false, false, false, std::nullopt};
}

// Cleanup goes to anthropic and summary to openai, so a row can pause one provider or take away
// its key without touching the other step. Both are ready, up to 3 attempts are allowed and no
// filter by id is set.
RefinePlanOptions options() {
    return RefinePlanOptions{claude, gpt, {ModelProvider::anthropic, ModelProvider::openai}, {}, 3, std::nullopt};
}

TEST(RefinePlanner, DecidesCleanupThenSummaryByTheFirstMatchingRow) {
    // `setUp` changes a fresh candidate and fresh options in place, so rows cannot influence one
    // another.
    struct Case {
        const char* name;
        std::function<void(RefineCandidate&, RefinePlanOptions&)> setUp;
        RefineDecision cleanup;
        RefineDecision summary;
    };
    // The smallest clear step past `now` that the rows use. It is captured by value in the lambdas
    // and also appears in the expected `wait`.
    const Timestamp later = now + Duration::seconds(1);
    // Several rows put two obstacles in the way to fix which one is reported. A summary waits
    // behind a cleanup that is failed, held or waiting, but a cleanup that is off or current does
    // not hold it back. An error counts only for its own step and its own transcript hash.
    const Case cases[] = {
        {"nothing in the way", [](auto&, auto&) {}, D::run(), D::run()},
        {"no transcript", [](auto& c, auto&) { c.transcriptSHA256.reset(); }, D::skip(D::SkipReason::noTranscript),
         D::skip(D::SkipReason::noTranscript)},
        {"both steps off",
         [](auto&, auto& o) {
             // With both models gone the summary reads as off itself; it is not held for a cleanup
             // that will not come.
             o.cleanup.reset();
             o.summary.reset();
         },
         D::skip(D::SkipReason::off), D::skip(D::SkipReason::off)},
        {"no cleanup model, ready summary", [](auto&, auto& o) { o.cleanup.reset(); }, D::skip(D::SkipReason::off),
         D::run()},
        {"both current", [](auto& c, auto&) { c.cleanupCurrent = c.summaryCurrent = true; },
         D::skip(D::SkipReason::current), D::skip(D::SkipReason::current)},
        {"cleanup current, summary not", [](auto& c, auto&) { c.cleanupCurrent = true; },
         D::skip(D::SkipReason::current), D::run()},
        {"cleanup attempts used up", [](auto& c, auto&) { c.error = failure(RefineStep::cleanup, 3); }, D::failed(),
         D::held(D::HeldCleanup{})},
        {"cleanup rejected on its first attempt",
         [](auto& c, auto&) { c.error = failure(RefineStep::cleanup, 1, FailureClass::rejected); }, D::failed(),
         D::held(D::HeldCleanup{})},
        {"summary attempts used up behind a held cleanup",
         [](auto& c, auto& o) {
             // Two reasons meet here: the cleanup is paused, and the summary has used 3 of 3
             // attempts. The summary's own failure wins over being held behind the cleanup.
             c.error = failure(RefineStep::summary, 3);
             o.paused[ModelProvider::anthropic] = Pause::key;
         },
         D::held(D::HeldPaused{Pause::key}), D::failed()},
        {"a summary error does not touch the cleanup",
         [](auto& c, auto&) { c.error = failure(RefineStep::summary, 1); }, D::run(), D::run()},
        {"an error of another transcript is ignored",
         [](auto& c, auto&) { c.error = failure(RefineStep::cleanup, 9, FailureClass::rejected, {}, hashB); }, D::run(),
         D::run()},
        {"max attempts 0 fails any matching error",
         [](auto& c, auto& o) {
             // The limit is reached when attempts are at least the maximum, so 0 recorded attempts
             // against a maximum of 0 already fail, although the error is transient.
             c.error = failure(RefineStep::cleanup, 0);
             o.maxAttempts = 0;
         },
         D::failed(), D::held(D::HeldCleanup{})},
        {"cleanup provider paused, summary provider ready",
         [](auto&, auto& o) { o.paused[ModelProvider::anthropic] = Pause::key; }, D::held(D::HeldPaused{Pause::key}),
         D::held(D::HeldCleanup{})},
        {"summary provider paused", [](auto&, auto& o) { o.paused[ModelProvider::openai] = Pause::quota; }, D::run(),
         D::held(D::HeldPaused{Pause::quota})},
        {"paused wins over not ready",
         [](auto&, auto& o) {
             // No provider is ready, but only anthropic is paused. The cleanup reports the pause
             // and not the missing key, and the summary reports the held cleanup although openai
             // has no key either.
             o.paused[ModelProvider::anthropic] = Pause::quota;
             o.ready.clear();
         },
         D::held(D::HeldPaused{Pause::quota}), D::held(D::HeldCleanup{})},
        {"cleanup provider not ready", [](auto&, auto& o) { o.ready.erase(ModelProvider::anthropic); },
         D::held(D::HeldNoKey{}), D::held(D::HeldCleanup{})},
        {"summary provider not ready", [](auto&, auto& o) { o.ready.erase(ModelProvider::openai); }, D::run(),
         D::held(D::HeldNoKey{})},
        {"cleanup retry one second ahead",
         [later](auto& c, auto&) { c.error = failure(RefineStep::cleanup, 2, FailureClass::transient, later); },
         D::wait(later), D::held(D::HeldCleanup{})},
        {"cleanup retry due this instant",
         [](auto& c, auto&) { c.error = failure(RefineStep::cleanup, 2, FailureClass::transient, now); }, D::run(),
         D::run()},
        {"summary retry ahead",
         [later](auto& c, auto&) { c.error = failure(RefineStep::summary, 1, FailureClass::transient, later); },
         D::run(), D::wait(later)},
        {"summary retry ahead behind a current cleanup",
         [later](auto& c, auto&) {
             // Two of 3 attempts are used, so the step may still retry and waits for its time.
             // Compare the row where the retry time equals `now`: that one counts as due and runs.
             c.cleanupCurrent = true;
             c.error = failure(RefineStep::summary, 2, FailureClass::transient, later);
         },
         D::skip(D::SkipReason::current), D::wait(later)},
        {"summary attempts used up", [](auto& c, auto&) { c.error = failure(RefineStep::summary, 3); }, D::run(),
         D::failed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefineCandidate made = candidate();
        RefinePlanOptions chosen = options();
        c.setUp(made, chosen);
        const auto actions = RefinePlanner::plan({made}, chosen, now);
        // Stops here if the count is wrong, because the next line indexes the first action.
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0], (RefineAction{"rec", c.cleanup, c.summary}));
    }
}

TEST(RefinePlanner, OrdersOldestFirstThenByIdAndFiltersByIds) {
    // Copies the default candidate and changes only id and start, so the order can come from
    // nothing else.
    auto at = [](std::string id, std::int64_t seconds, std::int64_t nanos) {
        RefineCandidate c = candidate();
        c.id = std::move(id);
        c.startAt = Timestamp(seconds, nanos);
        return c;
    };
    // Given out of order on purpose. "early" and "nano" share second 9 and differ by nanoseconds,
    // 1 against 5. The three that start at second 10 fall back to the id: "a", "a1", "b0".
    const std::vector<RefineCandidate> candidates{at("late", 20, 0), at("b0", 10, 0),  at("a1", 10, 0),
                                                  at("a", 10, 0),    at("nano", 9, 5), at("early", 9, 1)};
    auto ids = [](const std::vector<RefineAction>& actions) {
        std::vector<std::string> out;
        for (const auto& action : actions) out.push_back(action.id);
        return out;
    };
    EXPECT_EQ(ids(RefinePlanner::plan(candidates, options(), now)),
              (std::vector<std::string>{"early", "nano", "a", "a1", "b0", "late"}));

    RefinePlanOptions only = options();
    // The filter drops the others and leaves the rest in planned order, second 10 before second
    // 20.
    only.ids = std::set<std::string>{"late", "a"};
    EXPECT_EQ(ids(RefinePlanner::plan(candidates, only, now)), (std::vector<std::string>{"a", "late"}));
    // An empty set selects nothing, unlike nullopt, which means no filter at all.
    only.ids = std::set<std::string>{};
    EXPECT_TRUE(RefinePlanner::plan(candidates, only, now).empty());
    EXPECT_TRUE(RefinePlanner::plan({}, options(), now).empty());
}

TEST(RefineAction, WaitingAndFailed) {
    struct Case {
        RefineDecision cleanup;
        RefineDecision summary;
        bool waiting;
        bool failed;
    };
    // A step that would run, waits for its time or is held by a pause makes the action waiting. A
    // missing key does not. A failed step makes the action failed and not waiting, even when the
    // cleanup beside it would still run.
    const Case cases[] = {
        {D::skip(D::SkipReason::current), D::run(), true, false},
        {D::held(D::HeldPaused{Pause::quota}), D::held(D::HeldCleanup{}), true, false},
        {D::wait(now), D::skip(D::SkipReason::off), true, false},
        {D::skip(D::SkipReason::off), D::held(D::HeldNoKey{}), false, false},
        {D::skip(D::SkipReason::current), D::skip(D::SkipReason::current), false, false},
        {D::run(), D::failed(), false, true},
        {D::failed(), D::held(D::HeldCleanup{}), false, true},
    };
    for (const Case& c : cases) {
        const RefineAction action{"rec", c.cleanup, c.summary};
        EXPECT_EQ(action.isWaiting(), c.waiting);
        EXPECT_EQ(action.isFailed(), c.failed);
    }
}

TEST(RefinePlanner, SkipReasonsReadByTheirRawValues) {
    EXPECT_EQ(refineSkipReasonTable.fromRaw("noTranscript"), D::SkipReason::noTranscript);
    EXPECT_EQ(refineSkipReasonTable.toRaw(D::SkipReason::current), "current");
    // An unknown spelling, here with a capital letter, gives nullopt and no nearest match.
    EXPECT_EQ(refineSkipReasonTable.fromRaw("Off"), std::nullopt);
}

TEST(RefinePlanner, SummaryUnavailableByTheFirstRule) {
    using R = SummaryUnavailableReason;
    // These settings have no model chosen either, so the result shows that the off switch is
    // looked at before the model.
    ProcessingSettings off;
    off.enabled = false;
    EXPECT_EQ(RefinePlanner::summaryUnavailable(off, {}, {}), R{R::ProcessingOff{}});
    // Default settings get past the switch and fail for want of a summary model.
    ProcessingSettings none;
    EXPECT_EQ(RefinePlanner::summaryUnavailable(none, {}, {}), R{R::NoModel{}});
    ProcessingSettings chosen;
    chosen.summaryModel = gpt;
    // openai is both paused and missing from the ready set; the pause is the reason given.
    EXPECT_EQ(RefinePlanner::summaryUnavailable(chosen, {}, {{ModelProvider::openai, Pause::quota}}),
              (R{R::Paused{ModelProvider::openai, Pause::quota}}));
    // nullopt means that a summary can be had.
    EXPECT_EQ(RefinePlanner::summaryUnavailable(chosen, {ModelProvider::openai}, {}), std::nullopt);
    // A key for another provider does not help: the reason names the provider of the chosen
    // summary model.
    EXPECT_EQ(RefinePlanner::summaryUnavailable(chosen, {ModelProvider::anthropic}, {}),
              (R{R::NoKey{ModelProvider::openai}}));
    EXPECT_EQ(R{R::NoKey{ModelProvider::openai}}.description(), "No OpenAI API key is stored");
}

// Real folders: what the candidates read from the disk.
class Candidates : public testing::Test {
protected:
    test::TranscriptArchive archive;
    const std::string raw = test::rawTranscript({{"speaker_0", "Hello there everyone", 0}});
    // Computed from `raw`, so it has to stay below it.
    const std::string rawHash = TranscriptRendering::sha256(raw);

    // Reports a wrong count without throwing and returns an empty candidate when there is none, so
    // the caller's checks go on without reading past the end.
    RefineCandidate only(const std::vector<RefineCandidate>& made) {
        EXPECT_EQ(made.size(), 1u);
        return made.empty() ? RefineCandidate{} : made[0];
    }
    RefinePlanner::Recordings recordings(const LocalRecording& recording) { return {{"rec", recording}}; }
};

TEST_F(Candidates, HashesAnUnhashedTranscriptAndLeavesItUnhashedFromTheRecord) {
    const LocalRecording recording = archive.add("2025-03-14_0930", "rec", raw);
    // The manifest holds no hash, so `candidates` computes it from the raw file and says so in
    // `shaComputed`. `recordedCandidates` does not compute one and puts the `unhashed` marker
    // there, which keeps "has a transcript, hash unknown" apart from nullopt, "no transcript".
    const RefineCandidate read = only(RefinePlanner::candidates(recordings(recording)));
    EXPECT_EQ(read.transcriptSHA256, rawHash);
    EXPECT_TRUE(read.shaComputed);
    const RefineCandidate recorded = only(RefinePlanner::recordedCandidates(recordings(recording)));
    EXPECT_EQ(recorded.transcriptSHA256, std::string(RefineCandidate::unhashed));
    EXPECT_FALSE(recorded.shaComputed);
}

TEST_F(Candidates, AMissingRawFileIsNoTranscriptOnlyWhenTheFilesAreChecked) {
    Manifest manifest = test::transcribedManifest("rec");
    // With the hash recorded, the manifest alone would make the transcript look present and the
    // cleanup current.
    manifest.transcript->transcriptSHA256 = rawHash;
    manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude", rawHash, now};
    const LocalRecording recording = archive.add("2025-03-14_0930", manifest, raw);
    test::writeFile(recording.dir / ".transcript.clean.json", "{}");
    // Only the raw file goes; the cleaned one stays, so the changed result comes from the raw file
    // alone.
    fs::remove(recording.dir / ".transcript.json");

    const RefineCandidate read = only(RefinePlanner::candidates(recordings(recording)));
    EXPECT_EQ(read.transcriptSHA256, std::nullopt);
    EXPECT_FALSE(read.cleanupCurrent);
    const auto planned = RefinePlanner::plan({read}, options(), now);
    EXPECT_EQ(planned[0],
              (RefineAction{"rec", D::skip(D::SkipReason::noTranscript), D::skip(D::SkipReason::noTranscript)}));

    // The recorded view still trusts the manifest's hash and does not notice that the raw file is
    // gone.
    const RefineCandidate recorded = only(RefinePlanner::recordedCandidates(recordings(recording)));
    EXPECT_EQ(recorded.transcriptSHA256, rawHash);
    EXPECT_TRUE(recorded.cleanupCurrent);
}

TEST_F(Candidates, ACleanupCountsOnlyForTheSameTranscriptWithItsFileInPlace) {
    struct Case {
        const char* name;
        std::string entryHash;
        bool fileThere;
        bool current;
    };
    // Both conditions are needed: the entry's hash equals that of the raw transcript, and the file
    // it names exists. Each of the last two rows breaks one of them.
    const Case cases[] = {
        {"same hash, file there", rawHash, true, true},
        {"stale hash", hashB, true, false},
        {"file gone", rawHash, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TranscriptArchive fresh;
        Manifest manifest = test::transcribedManifest("rec");
        manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude", c.entryHash, now};
        manifest.summary = SummaryEntry{"Title", "summary.md", "openai", "gpt", c.entryHash, now, {}, {}};
        const LocalRecording recording = fresh.add("2025-03-14_0930", manifest, raw);
        if (c.fileThere) {
            // A bare "{}" is enough, which shows that being current depends on the file's presence
            // and not on what it contains.
            test::writeFile(recording.dir / ".transcript.clean.json", "{}");
            test::writeFile(recording.dir / "summary.md", "Summary\n");
        }
        const RefineCandidate read = only(RefinePlanner::candidates(recordings(recording)));
        EXPECT_EQ(read.cleanupCurrent, c.current);
        EXPECT_EQ(read.summaryCurrent, c.current);
        const auto planned = RefinePlanner::plan({read}, options(), now);
        // A result that is not current is simply made again: the cleanup is planned to run, with
        // no error involved.
        EXPECT_EQ(planned[0].cleanup, c.current ? D::skip(D::SkipReason::current) : D::run());
    }
}

TEST_F(Candidates, AFolderWhereTheTranscriptShouldBeIsNoTranscript) {
    const LocalRecording recording = archive.add("2025-03-14_0930", "rec", raw);
    fs::remove(recording.dir / "transcript.md");
    // A directory has the right name but is not a file, so existence alone must not count as a
    // transcript. The raw file is still in place here.
    fs::create_directory(recording.dir / "transcript.md");
    EXPECT_EQ(only(RefinePlanner::candidates(recordings(recording))).transcriptSHA256, std::nullopt);
}

TEST_F(Candidates, EachRecordingIsReadInItsOwnFolderWhereverItLies) {
    struct Case {
        std::string id;
        bool cleaned;     // the cleaned transcript written
        bool transcript;  // its folder still there
    };
    // "b" lacks the cleaned file and "e" loses its whole folder; the others are complete but lie
    // or are named differently. Listed by id, which the loop at the end relies on.
    const Case cases[] = {
        {"a", true, true}, {"b", false, true}, {"c", true, true}, {"d", true, true}, {"e", true, false}};
    RefinePlanner::Recordings all;
    for (const Case& c : cases) {
        Manifest manifest = test::transcribedManifest(c.id);
        manifest.transcript->transcriptSHA256 = rawHash;
        manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude", rawHash, now};
        LocalRecording recording = archive.add("2025-03-14_0930 " + c.id, manifest, raw);
        if (c.cleaned) test::writeFile(recording.dir / ".transcript.clean.json", "{}");
        all.emplace(c.id, std::move(recording));
    }
    // Beside "a" and "b" in their month: "c" in a folder of its own elsewhere,
    // "d" named with a trailing slash, "e" gone.
    const fs::path elsewhere = archive.temp / "elsewhere" / "c";
    // A rename does not create missing parents, so the one above the target is made first; the
    // target itself must not exist yet.
    fs::create_directories(elsewhere.parent_path());
    fs::rename(all["c"].dir, elsewhere);
    // Moving the folder does not change the map, so the new place is entered by hand.
    all["c"].dir = elsewhere;
    // A path that ends in a slash has an empty `filename()`, so code that splits the folder into
    // parent and name would go astray here.
    all["d"].dir = all["d"].dir.native() + "/";
    // The entry stays in the map with its manifest in memory; only the disk has lost the folder.
    fs::remove_all(all["e"].dir);

    const auto read = RefinePlanner::candidates(all);
    const auto recorded = RefinePlanner::recordedCandidates(all);
    ASSERT_EQ(read.size(), std::size(cases));
    ASSERT_EQ(recorded.size(), std::size(cases));
    // Results are expected in id order, the same as `cases`, so one index fits all three lists.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(read[i].id, c.id);
        EXPECT_EQ(read[i].transcriptSHA256, c.transcript ? std::optional(rawHash) : std::nullopt);
        EXPECT_EQ(read[i].cleanupCurrent, c.cleaned && c.transcript);
        // For "e" this hash comes from the manifest although the folder is gone. The cleanup check
        // below does look at the disk in both views, so it turns false for "b" and "e".
        EXPECT_EQ(recorded[i].transcriptSHA256, rawHash);
        EXPECT_EQ(recorded[i].cleanupCurrent, c.cleaned && c.transcript);
    }
}

}  // namespace
}  // namespace ruvel
