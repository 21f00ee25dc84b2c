/*
 * Drives RefinePass with fake model clients over an archive on disk, and checks reports,
 * manifests, log lines and progress. The fixture holds the clients, settings, state and a clock
 * that tests move by hand. State and archive live on between the runs of one test, so a later run
 * sees what an earlier one paused, failed or finished. Tests steer a run through the replier,
 * queued errors, a stop request or a cancel token. The derived fixture adds a state file and a
 * RefinePass object that loads and saves the state around its run.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ModelChoices.h"
#include "Refine/RefinePass.h"
#include "Support/FakeModelClient.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

using test::claude;
using test::localModel;
const Timestamp start{1'750'000'000, 0};

// Relies on the cleanup instructions containing "@@" and the summary ones not.
bool isCleanup(const GenerateRequest& request) { return request.system.find("@@") != std::string::npos; }

// Cleanup drops every " um"; a summary is titled after the first word it is sent.
std::string refiner(const GenerateRequest& request) {
    // Cleanup turns "So um we begin" into "So we begin". A summary gets the same answer whatever
    // it is sent, so a summarised recording's folder ends in " Notes".
    if (isCleanup(request)) {
        std::string out = request.user;
        for (std::size_t at; (at = out.find(" um")) != std::string::npos;) out.erase(at, 3);
        return out;
    }
    return "Notes\n\nA summary.";
}

std::string manyWords(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::string("hello");
    return out;
}

// Every regular file of the archive with its bytes and modification time.
std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        // The time is kept in nanoseconds beside the bytes, so a file rewritten with the same
        // content still differs. Paths are relative to the root, so a renamed folder that holds
        // files shows as well.
        out[entry.path().lexically_relative(root)] = {
            test::readFile(entry.path()), std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    }
    return out;
}

class PassRun : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::LogCapture log;
    std::shared_ptr<test::FakeModelClient> anthropic =
        std::make_shared<test::FakeModelClient>(ModelProvider::anthropic);
    std::shared_ptr<test::FakeModelClient> local = std::make_shared<test::FakeModelClient>(ModelProvider::local);
    // Only anthropic is in the pass by default; tests of the local model replace both the clients
    // and the settings.
    RefinePass::Clients clients{{ModelProvider::anthropic, anthropic}};
    RefinePass::Settings settings{claude, claude, 3, {}, true};
    ProcessingState state;
    Timestamp now = start;
    // Reads now at each call, so a test moves time by assigning to it between runs.
    WallClock clock{[this] { return now; }};
    std::vector<PassProgress> reports;
    ProgressReporter progress{[this](const PassProgress& p) { reports.push_back(p); }};

    PassRun() {
        anthropic->setReplier(refiner);
        local->setReplier(refiner);
    }

    // A transcribed recording starting `minutes` after the first.
    LocalRecording add(const std::string& id, int minutes, const std::string& said = "So um we begin") {
        Manifest manifest = test::transcribedManifest(id);
        // The folder name and the manifest's start both follow minutes: 5 gives 2025-03-14_1005
        // and a start 300 seconds after the first. Minutes must stay below 60 for the name to read
        // as a time.
        manifest.startAt = Timestamp(1'741'944'600 + minutes * 60, 0);
        return archive.add("2025-03-14_" + std::to_string(1000 + minutes), manifest,
                           test::rawTranscript({{"speaker_0", said, 0}}));
    }
    RefinePassReport run(const RefinePassOptions& options = {}, const StopRequest& stop = StopRequest::none(),
                         std::stop_token cancel = {}) {
        return RefinePass::run(clients, archive.archive, settings, state, options, clock, progress, stop, cancel);
    }
    // Scans the disk afresh and looks up by id, because a pass may rename the folder. An unknown
    // id throws.
    Manifest manifestOf(const std::string& id) { return archive.archive.scan().recordings.at(id).manifest; }
};

TEST_F(PassRun, CleansAndSummarisesEveryRecordingOldestFirst) {
    // Added newest first, so that the order of adding cannot explain the order of the work.
    add("b", 5);
    add("a", 0);
    const RefinePassReport report = run();

    EXPECT_EQ(report.cleaned, 2);
    EXPECT_EQ(report.summarised, 2);
    EXPECT_EQ(report.requests, 4);
    EXPECT_EQ(report.waiting, 0);
    EXPECT_TRUE(report.failures.empty());
    ASSERT_EQ(report.actions.size(), 2u);
    EXPECT_EQ(report.actions[0], (RefineAction{"a", RefineDecision::run(), RefineDecision::run()}));
    EXPECT_EQ(anthropic->modelListCalls(), 1);
    const auto requests = anthropic->requests();
    ASSERT_EQ(requests.size(), 4u);
    // The summary saw the manifest and the transcript of the fresh cleanup.
    EXPECT_NE(requests[1].user.find("So we begin"), std::string::npos);
    EXPECT_EQ(requests[1].maxOutputTokens, 16000);
    const Manifest a = manifestOf("a");
    EXPECT_TRUE(a.cleanup);
    EXPECT_EQ(a.summary->title, "Notes");
    EXPECT_TRUE(fs::is_directory(archive.folder("2025-03-14_1000 Notes")));

    const auto step = [](JobPhase phase, std::optional<std::string> id, int done) {
        return PassProgress{phase, std::move(id), done, 2, std::nullopt};
    };
    // A chunk is reported before and after its request: part 0 of 1, then 1 of 1.
    const auto chunk = [](std::string id, int done, int part, int parts) {
        return PassProgress{JobPhase::cleaningUp, std::move(id), done, 2, PassProgress::Part{part, parts}};
    };
    // The done count rises only once a recording's summary is through. Reports without an id mark
    // the start of the run and each such rise.
    EXPECT_EQ(reports, (std::vector<PassProgress>{
                           step(JobPhase::cleaningUp, {}, 0), step(JobPhase::cleaningUp, "a", 0), chunk("a", 0, 0, 1),
                           chunk("a", 0, 1, 1), step(JobPhase::summarising, "a", 0), step(JobPhase::summarising, {}, 1),
                           step(JobPhase::cleaningUp, "b", 1), chunk("b", 1, 0, 1), chunk("b", 1, 1, 1),
                           step(JobPhase::summarising, "b", 1), step(JobPhase::summarising, {}, 2)}));
    EXPECT_EQ(report.summaryLine(), "Processing: 2 cleaned, 2 summarised, 0 waiting, 0 failed, 4 requests");

    // A second run finds nothing to do.
    reports.clear();
    // State and archive carry over, and the cleanup and summary just stored still fit the
    // transcript, so no generation is requested and no progress is reported.
    const RefinePassReport again = run();
    EXPECT_EQ(again.requests, 0);
    EXPECT_EQ(anthropic->requests().size(), 4u);
    EXPECT_TRUE(reports.empty());
}

// A write killed before its rename left a temporary; the pass that writes the
// folder again removes it, and nothing of another name.
TEST_F(PassRun, ARecordingItProcessesLosesWhatAnInterruptedWriteLeft) {
    const LocalRecording a = add("a", 0);
    test::writeFile(a.dir / ".transcript.clean.json.tmp-89abcdef", "half");
    // Lacks the suffix after ".tmp", so it is not taken for a leftover.
    test::writeFile(a.dir / ".summary.md.tmp", "kept");
    EXPECT_EQ(run().summarised, 1);
    const fs::path named = archive.folder("2025-03-14_1000 Notes");
    EXPECT_FALSE(fs::exists(named / ".transcript.clean.json.tmp-89abcdef"));
    EXPECT_TRUE(fs::exists(named / ".summary.md.tmp"));
}

TEST_F(PassRun, ADryRunWritesNothingAndCallsNoModel) {
    add("a", 0);
    Manifest failedBefore = test::transcribedManifest("b");
    failedBefore.startAt = Timestamp(1'741'944'900, 0);
    // A retry would normally clear a stored failure and a quota pause; both are present so that a
    // dry run that touched either would be caught.
    ProcessingErrorEntry entry;
    entry.code = "timeout";
    entry.attempts = 1;
    failedBefore.processingError = entry;
    archive.add("2025-03-14_1005", failedBefore, test::rawTranscript({{"s", "Hi", 0}}));
    state.pause(ModelProvider::openai, Pause::quota);
    const auto before = snapshot(archive.root);
    const ProcessingState stateBefore = state;

    const RefinePassReport report = run({true, std::nullopt, true, RefinePass::timeBudget});

    EXPECT_EQ(snapshot(archive.root), before);
    EXPECT_EQ(state, stateBefore);
    EXPECT_TRUE(anthropic->requests().empty());
    EXPECT_EQ(anthropic->modelListCalls(), 0);
    // The plan is still listed in actions, but nothing was done, so both recordings count as
    // waiting.
    EXPECT_EQ(report.actions.size(), 2u);
    EXPECT_EQ(report.cleaned, 0);
    EXPECT_EQ(report.waiting, 2);
}

TEST_F(PassRun, ATransientFailureWaitsFifteenMinutesThenAnHourThenIsFinal) {
    add("a", 0);
    const ModelError timeout =
        ModelError::network(ModelProvider::anthropic, "timed out", TransportError::Kind::timeout);
    anthropic->setReplier([&](const GenerateRequest&) -> std::string { throw timeout; });

    // Attempts fall at 0, 900 and 4500 seconds after start: the second waits 15 minutes, the third
    // another hour, and no time is set after that.
    RefinePassReport report = run();
    ProcessingErrorEntry entry = *manifestOf("a").processingError;
    EXPECT_EQ(entry.step, RefineStep::cleanup);
    EXPECT_EQ(entry.attempts, 1u);
    EXPECT_EQ(entry.code, "timeout");
    EXPECT_EQ(entry.lastAttemptAt, start);
    EXPECT_EQ(entry.nextAttemptAt, start + Duration::seconds(15 * 60));
    EXPECT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].id, "a");
    EXPECT_EQ(report.requests, 1);  // the summary was not attempted
    EXPECT_EQ(report.waiting, 1);
    EXPECT_TRUE(report.failedIDs.empty());
    // A dash stands for a value the error does not have: a timeout brings no HTTP status and no
    // request id.
    EXPECT_EQ(log.lines("models").back(),
              "a: cleanup failed (anthropic, class transient, status -, code timeout, request id -)");

    // One second early the step is still held; at exactly the stored time it is due.
    now = start + Duration::seconds(15 * 60 - 1);
    report = run();
    EXPECT_EQ(report.requests, 0);
    EXPECT_EQ(report.actions[0].cleanup, RefineDecision::wait(start + Duration::seconds(15 * 60)));

    now = start + Duration::seconds(15 * 60);
    run();
    entry = *manifestOf("a").processingError;
    EXPECT_EQ(entry.attempts, 2u);
    EXPECT_EQ(entry.nextAttemptAt, now + Duration::seconds(60 * 60));

    now = now + Duration::seconds(60 * 60);
    report = run();
    entry = *manifestOf("a").processingError;
    EXPECT_EQ(entry.attempts, 3u);
    // No next time means final: the recording moves from waiting to failedIDs.
    EXPECT_EQ(entry.nextAttemptAt, std::nullopt);
    EXPECT_EQ(report.failedIDs, std::vector<std::string>{"a"});
    EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(report.incomplete(), "1 recording(s) failed cleanup or summary");
}

TEST_F(PassRun, ARejectedFailureIsFinalAtOnce) {
    add("a", 0);
    // A queued error answers the next request ahead of the replier. A rejected request would most
    // likely fail the same way again, so no retry time is stored even after one attempt.
    anthropic->enqueue(ModelError::api(ModelProvider::anthropic, 400, ModelError::Class::rejected, "invalid", "r-1"));
    const RefinePassReport report = run();
    const ProcessingErrorEntry entry = *manifestOf("a").processingError;
    EXPECT_EQ(entry.failureClass, FailureClass::rejected);
    EXPECT_EQ(entry.status, 400);
    EXPECT_EQ(entry.attempts, 1u);
    EXPECT_EQ(entry.nextAttemptAt, std::nullopt);
    EXPECT_EQ(report.failedIDs, std::vector<std::string>{"a"});
    EXPECT_EQ(report.waiting, 0);
}

TEST_F(PassRun, RecordFailureCountsAttemptsPerStepAndTranscript) {
    const LocalRecording added = add("a", 0);
    LocalRecording recording = added;
    const std::string hashA(64, 'a');
    const std::string hashB(64, 'b');
    const RefineError io = RefineError::io("cannot write summary.md");
    // Rows run in order on one recording, each building on the entry the row before stored. A
    // repeated step and hash continue the count; a change of either starts again at 1.
    struct Case {
        RefineStep step;
        std::string hash;
        RefineError error;
        std::uint32_t attempts;
        FailureClass failureClass;
        bool final;
    };
    const auto answer = [](ModelError::AnswerProblem problem) {
        return RefineError::model(ModelError::answer(ModelProvider::anthropic, problem, "r"));
    };
    // An invalid answer may come right on another try and stays transient; a refusal or an answer
    // that is too long is rejected and final at once. The last row is transient but reaches the
    // limit of 4 passed below.
    const Case cases[] = {
        {RefineStep::summary, hashA, io, 1, FailureClass::transient, false},
        {RefineStep::summary, hashA, answer(ModelError::AnswerProblem::invalid), 2, FailureClass::transient, false},
        {RefineStep::summary, hashB, io, 1, FailureClass::transient, false},
        {RefineStep::cleanup, hashB, io, 1, FailureClass::transient, false},
        {RefineStep::cleanup, hashB, answer(ModelError::AnswerProblem::refused), 2, FailureClass::rejected, true},
        {RefineStep::cleanup, hashB, answer(ModelError::AnswerProblem::tooLong), 3, FailureClass::rejected, true},
        {RefineStep::cleanup, hashB, io, 4, FailureClass::transient, true},
    };
    for (const Case& c : cases) {
        const bool final = RefinePass::recordFailure(archive.archive, recording, c.step, c.error, c.hash, 4, now);
        const ProcessingErrorEntry& entry = *recording.manifest.processingError;
        EXPECT_EQ(final, c.final);
        EXPECT_EQ(entry.attempts, c.attempts);
        EXPECT_EQ(entry.failureClass, c.failureClass);
        EXPECT_EQ(entry.code, c.error.code());
        EXPECT_EQ(entry.transcriptSHA256, c.hash);
        // The entry is stored in the recording in memory and on disk alike.
        EXPECT_EQ(Archive::readManifest(recording.dir), recording.manifest);
    }
}

TEST_F(PassRun, AQuotaPauseHoldsLaterRecordingsAndARetryLiftsOnlyQuotaPauses) {
    add("a", 0);
    add("b", 5);
    // The first request meets an empty balance, which pauses the provider: b is not tried, and a
    // keeps no failure because the fault is not its own.
    anthropic->enqueue(ModelError::api(ModelProvider::anthropic, 402, ModelError::Class::quota, "credit_balance", {}));
    RefinePassReport report = run();
    EXPECT_EQ(state.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::quota}}));
    EXPECT_EQ(report.paused, state.paused);
    EXPECT_EQ(report.requests, 1);
    EXPECT_EQ(report.waiting, 2);
    EXPECT_FALSE(manifestOf("a").processingError);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.incomplete(), "paused, the Anthropic balance is used up");

    // A retry cannot mend a rejected key, so this pause has to survive it.
    state.pause(ModelProvider::openai, Pause::key);
    report = run({true, std::nullopt, false, RefinePass::timeBudget});
    EXPECT_EQ(state.paused, (std::map<ModelProvider, Pause>{{ModelProvider::openai, Pause::key}}));
    EXPECT_EQ(report.cleaned, 2);
    EXPECT_TRUE(report.paused.empty());  // openai is no provider of this pass
    const auto lines = log.lines("models");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "retry requested; clearing the anthropic quota pause"),
              lines.end());
}

TEST_F(PassRun, ARetryForOneRecordingClearsOnlyItsFailure) {
    add("a", 0);
    add("b", 5);
    // Both recordings fail for good in the first run; naming only b in the retry limits the pass
    // to it, so a keeps its failure.
    anthropic->setReplier([](const GenerateRequest&) -> std::string {
        throw ModelError::api(ModelProvider::anthropic, 400, ModelError::Class::rejected, {}, {});
    });
    run();
    EXPECT_TRUE(manifestOf("a").processingError);
    anthropic->setReplier(refiner);
    const RefinePassReport report = run({true, std::set<std::string>{"b"}, false, RefinePass::timeBudget});
    EXPECT_TRUE(manifestOf("a").processingError);
    EXPECT_FALSE(manifestOf("b").processingError);
    EXPECT_EQ(report.actions.size(), 1u);
    EXPECT_EQ(report.summarised, 1);
}

TEST_F(PassRun, AKeyRejectedWhileListingModelsPausesTheProvider) {
    add("a", 0);
    // The key is already refused at the model list, so the provider is paused before a generation
    // is sent.
    anthropic->failModels(ModelError::api(ModelProvider::anthropic, 401, ModelError::Class::key, {}, {}));
    const RefinePassReport report = run();
    EXPECT_EQ(state.paused.at(ModelProvider::anthropic), Pause::key);
    EXPECT_TRUE(anthropic->requests().empty());
    EXPECT_EQ(report.waiting, 1);
}

TEST_F(PassRun, AModelListIsAskedOncePerProviderAndGivesTheCap) {
    add("a", 0);
    add("b", 5);
    anthropic->setModels({{"claude", std::nullopt, 4096, std::nullopt}});
    run();
    EXPECT_EQ(anthropic->modelListCalls(), 1);
    for (const auto& request : anthropic->requests()) EXPECT_EQ(request.maxOutputTokens, 4096);
}

TEST_F(PassRun, AFailedModelListLeavesTheStandardCap) {
    add("a", 0);
    add("b", 5);
    auto failing = std::make_shared<test::FakeModelClient>(ModelProvider::anthropic);
    failing->setReplier(refiner);
    // The pass goes on without the list: both recordings get their two steps, and the failed call
    // is not repeated for the second one.
    failing->failModels(ModelError::api(ModelProvider::anthropic, 500, ModelError::Class::transient, {}, {}));
    clients[ModelProvider::anthropic] = failing;
    EXPECT_EQ(run().requests, 4);
    EXPECT_EQ(failing->modelListCalls(), 1);
    for (const auto& request : failing->requests()) EXPECT_EQ(request.maxOutputTokens, 16000);
}

TEST_F(PassRun, ALocalServerThatIsNotRunningHoldsItsStepsAndIsLoggedOnce) {
    add("a", 0);
    add("b", 5);
    settings = {localModel, localModel, 3, {}, true};
    clients = {{ModelProvider::local, local}};
    const ModelError refused =
        ModelError::network(ModelProvider::local, "refused", TransportError::Kind::cannotConnect);
    // Two ways to learn that the server is down: the list cannot connect, or the list fails for
    // another reason and the first generation cannot connect. Neither leaves a failure behind, so
    // both rounds start with the same work to do.
    for (bool listFails : {true, false}) {
        SCOPED_TRACE(listFails ? "the list" : "a generation");
        test::LogCapture lines;
        local->failModels(listFails ? refused
                                    : ModelError::network(ModelProvider::local, "x", TransportError::Kind::other));
        local->setReplier([&](const GenerateRequest&) -> std::string { throw refused; });
        const RefinePassReport report = run();
        EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, false}}));
        EXPECT_EQ(report.waiting, 2);
        EXPECT_TRUE(report.failures.empty());
        EXPECT_FALSE(manifestOf("a").processingError);
        const auto models = lines.lines("models");
        EXPECT_EQ(std::count(models.begin(), models.end(), "local: the model server is not running; its steps wait"),
                  1);
        EXPECT_NE(report.summaryLine().find("; local not running"), std::string::npos);
    }
    // The list still fails, yet a generation that succeeds is enough to report the server as
    // running.
    local->failModels(ModelError::network(ModelProvider::local, "x", TransportError::Kind::other));
    local->setReplier(refiner);
    EXPECT_EQ(run().modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, true}}));
}

TEST_F(PassRun, AStopBetweenCleanupChunksEndsTheRun) {
    settings = {localModel, localModel, 3, {}, true};
    clients = {{ModelProvider::local, local}};
    // Four sentences of 250 words each make the text too long for one chunk, which leaves a gap in
    // which to stop.
    add("a", 0, manyWords(250) + ". " + manyWords(250) + ". " + manyWords(250) + ". " + manyWords(250));
    add("b", 5);
    bool stopAsked = false;
    local->setReplier([&](const GenerateRequest& request) {
        stopAsked = true;
        return request.user;
    });
    // The stop is seen after the first chunk. Its result is dropped and a waits together with b,
    // with neither a cleanup nor a failure stored.
    const RefinePassReport report = run({}, StopRequest([&] { return stopAsked; }));
    EXPECT_EQ(report.requests, 1);
    EXPECT_EQ(report.cleaned, 0);
    EXPECT_FALSE(report.cancelled);
    EXPECT_FALSE(manifestOf("a").processingError);
    EXPECT_FALSE(manifestOf("a").cleanup);
    EXPECT_EQ(report.waiting, 2);
    EXPECT_EQ(log.lines("models").back(), "a: stopped between cleanup chunks; done next run");
}

TEST_F(PassRun, AStopDuringASummaryEndsTheRunAfterThatRecording) {
    // Without a cleanup model, the summary is a recording's one step.
    settings.cleanup.reset();
    add("a", 0);
    add("b", 5);
    bool stopAsked = false;
    anthropic->setReplier([&](const GenerateRequest& request) {
        stopAsked = true;
        return refiner(request);
    });
    const RefinePassReport report = run({}, StopRequest([&] { return stopAsked; }));
    // The stop comes while the answer is being made; that summary is still kept, and only the next
    // recording is held back.
    EXPECT_EQ(report.summarised, 1);
    EXPECT_EQ(report.waiting, 1);
    EXPECT_EQ(log.lines("models").back(), "stop requested; the remaining recordings wait for the next run");
}

TEST_F(PassRun, ABudgetOfNothingStillDoesTheUpkeep) {
    add("a", 0);
    Manifest named = test::transcribedManifest("named");
    named.startAt = Timestamp(1'741'944'900, 0);
    const std::string raw = test::rawTranscript({{"s", "Hello", 0}});
    // The hash matches the transcript, as it would after a real summary; only the folder has not
    // taken the title yet.
    named.summary = SummaryEntry{"Plans", "summary.md", "anthropic", "claude", TranscriptRendering::sha256(raw),
                                 start,   std::nullopt, std::nullopt};
    const LocalRecording withSummary = archive.add("2025-03-14_1005", named, raw);
    test::writeFile(withSummary.dir / "summary.md", "Plans.\n");

    // With no time at all, no model is called, but the transcript's hash is in the manifest
    // afterwards and the titled folder is renamed.
    const RefinePassReport report = run({false, std::nullopt, false, Duration::zero()});
    EXPECT_TRUE(anthropic->requests().empty());
    EXPECT_EQ(report.waiting, 2);
    EXPECT_EQ(manifestOf("a").transcript->transcriptSHA256,
              TranscriptRendering::sha256(test::rawTranscript({{"speaker_0", "So um we begin", 0}})));
    EXPECT_TRUE(fs::is_directory(archive.folder("2025-03-14_1005 Plans")));
    EXPECT_EQ(log.lines("models").back(), "time budget used; the remaining recordings wait for the next run");
}

TEST_F(PassRun, CancellationWhileAStepRunsRecordsNothing) {
    add("a", 0);
    add("b", 5);
    std::stop_source source;
    anthropic->setReplier([&](const GenerateRequest& request) {
        // The token is set while the reply is being made: the call counts as a request, but its
        // answer is thrown away.
        source.request_stop();
        return refiner(request);
    });
    const RefinePassReport report = run({}, StopRequest::none(), source.get_token());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.cleaned, 0);
    EXPECT_EQ(report.requests, 1);
    EXPECT_FALSE(manifestOf("a").processingError);
    EXPECT_FALSE(manifestOf("a").cleanup);
    EXPECT_EQ(log.lines("models").back(), "a: cancelled; done next run");
    // 11 is the length of "; cancelled", so this compares the end of the line.
    EXPECT_EQ(report.summaryLine().substr(report.summaryLine().size() - 11), "; cancelled");
}

// The pass as the coordinator runs it: state.json loaded and written back.
class PassWithState : public PassRun {
protected:
    // Declared in this order because the store needs the folder and the pass needs the store.
    test::TempDir app;
    StateStore store{app / "state.json"};
    RefinePass pass{clients, archive.archive, settings, store};
};

TEST_F(PassWithState, OnlyTheProcessingSectionOfStateJsonIsReplaced) {
    add("a", 0);
    pass.clients = clients;
    store.update([](AppState& s) { s.processing.pause(ModelProvider::openai, Pause::key); });
    // The change lands while the pass is running on the state it loaded before. Writing that
    // loaded copy back whole would lose "x".
    anthropic->setReplier([&](const GenerateRequest&) -> std::string {
        // Another part of the program changes its own section meanwhile.
        store.update([](AppState& s) { s.transcription.enqueueRetranscribe({"x"}); });
        throw ModelError::api(ModelProvider::anthropic, 402, ModelError::Class::quota, {}, {});
    });
    const RefinePassReport report = pass.run({}, clock, {});
    const AppState saved = store.load();
    EXPECT_EQ(saved.transcription.retranscribe, std::vector<std::string>{"x"});
    EXPECT_EQ(saved.processing.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::quota},
                                                                       {ModelProvider::openai, Pause::key}}));
    EXPECT_EQ(test::modeOf(app / "state.json"), 0600u);

    // The pause of openai is left out, as openai is no provider of this pass and so is missing
    // from the report. The told provider is saved to state.json, which is why the second call
    // gives nothing.
    EXPECT_EQ(
        pass.notifications(report),
        (std::vector<NotificationKind>{{NotificationKind::CleanupStopped{ModelProvider::anthropic, Pause::quota}}}));
    EXPECT_TRUE(pass.notifications(report).empty());
    EXPECT_EQ(store.load().processing.pauseNotified, std::vector<ModelProvider>{ModelProvider::anthropic});
}

TEST_F(PassWithState, ADryRunRewritesOnlyStateJson) {
    add("a", 0);
    pass.clients = clients;
    const auto before = snapshot(archive.root);
    pass.run({false, std::nullopt, true, RefinePass::timeBudget}, clock, {});
    EXPECT_EQ(snapshot(archive.root), before);
    EXPECT_TRUE(fs::exists(app / "state.json"));
}

TEST_F(PassWithState, APhaseThatCannotScanLogsAndGivesNothing) {
    const fs::path notAFolder = app / "archive-file";
    // A regular file in place of the archive's root makes the scan fail. The phase turns that
    // error into a log line and an empty result, and state.json is written all the same.
    test::writeFile(notAFolder, "x");
    pass.archive = Archive(notAFolder, TimeZone::utc());
    EXPECT_EQ(pass.phase({}, clock, {}), std::nullopt);
    EXPECT_EQ(log.lines("models").back(), "processing pass failed: <private>");
    EXPECT_TRUE(fs::exists(app / "state.json"));
}

TEST_F(PassWithState, AStateFileThatCannotBeWrittenFailsTheRun) {
    add("a", 0);
    pass.clients = clients;
    // Puts a folder with a file in it where state.json belongs, so the new state cannot take its
    // place; run lets this error out to the caller.
    test::writeFile(app / "state.json" / "inside", "x");
    const auto failure = test::thrown<ContextError>([&] { pass.run({}, clock, {}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->context(), "cannot write state.json");
}

}  // namespace
}  // namespace ruvel
