/*
 * Runs whole passes against the scripted engine and checks what they leave behind: transcripts,
 * failure records, the retranscribe queue and the report. Several tests run more than one pass
 * over the same archive, moving the clock in between, because the second pass acts on what the
 * first one stored. The two tests without the fixture check the wait between attempts and how the
 * pass derives its settings from the user's.
 */
#include <gtest/gtest.h>

#include "Base/RetryWait.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"
#include "Transcribe/TranscribeError.h"
#include "TranscribePassFixture.h"

namespace ruvel {
namespace {

using Kind = TranscribeAction::Kind;

// An empty subclass gives these tests a suite name of their own while the fixture is shared with
// the pause tests.
class TranscribePassTest : public test::TranscribePassFixture {};

// The wait is 900 s times 4 to the power of attempts minus 1, held at 11 attempts: 900 × 4^10 =
// 943'718'400 s. Zero attempts wait as long as one, and the largest 32-bit count shows that the
// cap applies before the power can overflow.
TEST(TranscribePassRetryWait, GrowsFourfoldUpToElevenAttempts) {
    const std::pair<std::uint32_t, std::int64_t> cases[] = {
        {0, 900},     {1, 900},     {2, 3'600},        {3, 14'400},       {4, 57'600},
        {5, 230'400}, {6, 921'600}, {11, 943'718'400}, {12, 943'718'400}, {4'294'967'295u, 943'718'400},
    };
    for (const auto& [attempts, seconds] : cases) {
        EXPECT_EQ(retryWait(attempts), Duration::seconds(seconds)) << attempts;
    }
}

// A hosted engine puts its provider's name before the model, while the local one uses the prefix
// "whisper-" and its own model setting.
TEST(TranscribePassSettings, ComeFromTheTranscriptionSettings) {
    TranscriptionSettings hosted;
    hosted.engine = ModelProvider::openrouter;
    hosted.model = "openai/whisper";
    hosted.keyterms = {"Ruvel"};
    hosted.useSpeakerLibrary = true;
    hosted.maxAttempts = 7;
    hosted.speakerNames = {{"a", "Ann"}};
    const auto fromHosted = TranscribePass::Settings::from(hosted);
    EXPECT_EQ(fromHosted.request, (TranscribeRequest{"openai/whisper", "cs", {"Ruvel"}, true}));
    EXPECT_EQ(fromHosted.transcriptModel, "openrouter/openai/whisper");
    EXPECT_EQ(fromHosted.maxAttempts, 7u);
    EXPECT_EQ(fromHosted.speakerNames, hosted.speakerNames);

    // Copied from the hosted settings so that key terms and the speaker library are switched on
    // and the local request has to drop them.
    TranscriptionSettings local = hosted;
    local.engine = ModelProvider::local;
    const auto fromLocal = TranscribePass::Settings::from(local);
    EXPECT_EQ(fromLocal.request, (TranscribeRequest{local.localModel, "cs", {}, false}));
    EXPECT_EQ(fromLocal.transcriptModel, "whisper-" + local.localModel);

    // Negative limits become 0 and large ones the 32-bit maximum. A plain cast of 2^40 would give
    // 0 instead, which turns a huge limit into the smallest.
    const std::pair<std::int64_t, std::uint32_t> clamps[] = {
        {-5, 0}, {0, 0}, {1, 1}, {int64_t{1} << 40, 4'294'967'295u}};
    for (const auto& [setting, stored] : clamps) {
        hosted.maxAttempts = setting;
        EXPECT_EQ(TranscribePass::Settings::from(hosted).maxAttempts, stored) << setting;
    }
}

TEST_F(TranscribePassTest, TranscribesDueRecordingsOldestFirstAndReports) {
    // Added out of order, so the expected call order can only come from the start times.
    add("new", 10);
    add("old", 0);
    add("gone", 5);
    // The manifest stays while its audio goes: the recording still yields an action, but it is
    // neither transcribed nor part of the progress total of 2.
    std::filesystem::remove(folder("gone") / "audio.ogg");
    std::vector<PassProgress> steps;
    TranscribePass p = pass();
    p.progress = ProgressReporter([&](const PassProgress& step) { steps.push_back(step); });
    const TranscribePassReport report = run(p);
    EXPECT_EQ(called, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(report.transcribed, 2);
    EXPECT_EQ(report.uploads, 2);
    EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(report.provider, ModelProvider::openai);
    EXPECT_EQ(report.actions.size(), 3u);
    EXPECT_EQ(report.summaryLine(), "Transcription: 2 new, 0 up to date, 0 waiting, 0 failed");
    EXPECT_TRUE(manifest("old").transcript);
    EXPECT_TRUE(std::filesystem::exists(folder("new") / "transcript.md"));
    // Progress opens with a step without an ID, names each recording before its work starts, and
    // follows it with a step without an ID in which the done count has grown by one.
    const auto at = [](std::optional<std::string> id, int done) {
        return PassProgress{JobPhase::transcribing, std::move(id), done, 2, std::nullopt};
    };
    EXPECT_EQ(steps, (std::vector<PassProgress>{at(std::nullopt, 0), at("old", 0), at(std::nullopt, 1), at("new", 1),
                                                at(std::nullopt, 2)}));

    // Both current now: nothing to do.
    called.clear();
    EXPECT_EQ(run(pass()).upToDate(), 2);
    EXPECT_TRUE(called.empty());
}

// A write killed before its rename left a temporary; the pass that writes the
// folder again removes it, and nothing of another name.
TEST_F(TranscribePassTest, ARecordingItTranscribesLosesWhatAnInterruptedWriteLeft) {
    add("old", 0);
    test::writeFile(folder("old") / ".transcript.md.tmp-0123abcd", "half");
    // Ends just like the leftover above, so the ending alone must not be enough to delete a file.
    test::writeFile(folder("old") / "notes.tmp-0123abcd", "kept");
    EXPECT_EQ(run(pass()).transcribed, 1);
    EXPECT_FALSE(std::filesystem::exists(folder("old") / ".transcript.md.tmp-0123abcd"));
    EXPECT_TRUE(std::filesystem::exists(folder("old") / "notes.tmp-0123abcd"));
}

TEST_F(TranscribePassTest, KeepsSectionsOthersWroteWhileItRan) {
    add("a");
    TranscriptionState before;
    // Names a recording the archive does not hold, which the pass drops from the queue when it
    // stores its state.
    before.retranscribe = {"missing"};
    saveState(before);
    // The behaviour runs in the middle of the pass, after it has read the state and before it
    // stores its own section, so a pass that wrote back its first copy of the whole file would
    // lose these changes.
    script["a"].push_back([this] {
        StateStore(statePath).update([&](AppState& state) {
            state.deleted["other"] = now;
            state.authNotificationSent = true;
            state.transcription.failuresAlerted = {"written meanwhile"};
        });
        return RawTranscript{answer, std::nullopt};
    });
    run(pass());
    const AppState after = stateOnDisk();
    EXPECT_EQ(after.deleted.count("other"), 1u);
    EXPECT_TRUE(after.authNotificationSent);
    // The transcription section is the pass's own.
    EXPECT_TRUE(after.transcription.retranscribe.empty());
    EXPECT_TRUE(after.transcription.failuresAlerted.empty());
}

TEST_F(TranscribePassTest, AZeroTimeBudgetStartsNothing) {
    test::LogCapture log;
    add("a");
    add("b", 1);
    TranscribePassOptions options = normal();
    // The budget is checked before the first recording starts too, so even that one waits.
    options.timeBudget = Duration::zero();
    const auto report = run(pass(), options);
    EXPECT_TRUE(called.empty());
    EXPECT_EQ(report.waiting, 2);
    EXPECT_EQ(report.uploads, 0);
    EXPECT_TRUE(logged(log, "time budget used; the remaining recordings wait for the next run"));
}

TEST_F(TranscribePassTest, AStopRequestLetsTheRecordingInHandFinish) {
    test::LogCapture log;
    add("a");
    add("b", 1);
    TranscribePass p = pass();
    // Turns true as soon as the engine has been called for a, while that recording is still in
    // hand; b is then not started.
    p.stop = StopRequest([this] { return !called.empty(); });
    const auto report = run(p);
    EXPECT_EQ(called, std::vector<std::string>{"a"});
    EXPECT_EQ(report.transcribed, 1);
    EXPECT_EQ(report.waiting, 1);
    EXPECT_TRUE(logged(log, "stop requested; the remaining recordings wait for the next run"));
}

TEST_F(TranscribePassTest, ADryRunPlansOnly) {
    add("a");
    add("failed");
    rejected("failed");
    TranscriptionState queued;
    // An ordinary pass would drop this unknown ID from the queue, so finding it afterwards shows
    // that a dry run leaves the state alone.
    queued.retranscribe = {"gone"};
    saveState(queued);
    std::filesystem::remove(statePath);  // rewritten even so
    saveState(queued);

    TranscribePassOptions options = normal();
    options.dryRun = true;
    // A retry normally clears failure records before the loop; in a dry run the plan counts the
    // recording as waiting but its record must stay.
    options.retryFailed = true;
    const auto report = run(pass(), options);
    EXPECT_TRUE(called.empty());
    EXPECT_EQ(report.waiting, 2);  // the retry flag plans the failed one too
    EXPECT_TRUE(manifest("failed").transcriptionError);
    EXPECT_EQ(stateOnDisk().transcription.retranscribe, std::vector<std::string>{"gone"});
    EXPECT_FALSE(manifest("a").transcript);
}

// Walks one recording through the limit of three attempts: the first failure waits 900 s, the
// second 3'600 s, and the third gets no next attempt.
TEST_F(TranscribePassTest, TransientFailuresWaitLongerThenBecomeFinal) {
    add("a");
    for (int i = 0; i < 3; ++i) script["a"].push_back(failing(SpeechErrorClass::transient));
    const std::optional<std::int64_t> waits[] = {900, 3'600, std::nullopt};
    for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) {
        const auto report = run(pass());
        const auto error = manifest("a").transcriptionError;
        ASSERT_TRUE(error) << attempt;
        EXPECT_EQ(error->attempts, attempt);
        EXPECT_EQ(error->failureClass, FailureClass::transient);
        EXPECT_EQ(error->code, "http_500");
        EXPECT_EQ(error->status, 500);
        EXPECT_EQ(error->lastAttemptAt, now);
        // The record keeps the hash of the audio it was made for, so that a later attempt can tell
        // whether the audio has changed.
        EXPECT_EQ(error->audioSHA256, manifest("a").audio->sha256);
        const auto wait = waits[attempt - 1];
        // A missing next attempt time is what marks a transient failure as final.
        EXPECT_EQ(error->nextAttemptAt, wait ? std::optional(now + Duration::seconds(*wait)) : std::nullopt);
        EXPECT_EQ(report.failures, (std::vector<RunFailure>{{"a", "failed: http_500"}}));
        // The ID is listed as failed only once the failure is final; until then the recording
        // counts as waiting, though its failure is reported either way.
        EXPECT_EQ(report.failedIDs, wait ? std::vector<std::string>{} : std::vector<std::string>{"a"});
        EXPECT_EQ(report.waiting, wait ? 1 : 0);
        if (wait) {
            EXPECT_EQ(run(pass()).actions[0].kind(), Kind::wait);  // not due yet
            // Moves the clock to the exact due time, so the next round also shows that a recording
            // is due at that moment and not just after it.
            now = now + Duration::seconds(*wait);
        }
    }
    EXPECT_EQ(called.size(), 3u);
    // A final failure is still reported by later passes, without another call to the engine.
    const auto after = run(pass());
    EXPECT_EQ(after.failedIDs, std::vector<std::string>{"a"});
    EXPECT_EQ(called.size(), 3u);
}

// The stored record starts at 2 attempts. A failure on the same audio makes it 3, as does a record
// without a hash; a record made for other audio starts again at 1.
TEST_F(TranscribePassTest, AttemptsCountPerAudio) {
    struct Case {
        const char* name;
        std::optional<std::string> recordedHash;  // "current" stands for the audio's own
        bool audioEntry;
        std::uint32_t attempts;
    };
    const Case cases[] = {
        {"same audio", "current", true, 3},
        {"no hash recorded", std::nullopt, true, 3},
        {"other audio", std::string(64, 'f'), true, 1},
    };
    for (const Case& c : cases) {
        add("a");
        Manifest m = manifest("a");
        // The next attempt time equals the current time, so the recording is due at once.
        m.transcriptionError = TranscriptionErrorEntry{FailureClass::transient, "http_500", 500, 2, now, now, {}};
        if (c.recordedHash) {
            m.transcriptionError->audioSHA256 = *c.recordedHash == "current" ? m.audio->sha256.str() : *c.recordedHash;
        }
        store(m);
        // Raised so that a third attempt stays under the limit and the test is about counting
        // alone.
        settings.maxAttempts = 5;
        // Fails without a status, so the new record must not keep the 500 from the old one.
        script["a"].push_back(failing(SpeechErrorClass::transient, "timeout", std::nullopt));
        run(pass());
        EXPECT_EQ(manifest("a").transcriptionError->attempts, c.attempts) << c.name;
        EXPECT_FALSE(manifest("a").transcriptionError->status) << c.name;
        // The next case adds the same ID again and needs an empty folder.
        std::filesystem::remove_all(folder("a"));
    }
}

// Statuses are stored in 16 bits, up to 65'535. A plain narrowing would turn 70'000 into 4'464 and
// -1 into 65'535, so such values are left out while the rest of the record is kept.
TEST_F(TranscribePassTest, StoresFailuresAsTheirClassAllows) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        FailureClass stored;
        std::string code;
        std::optional<std::uint16_t> status;
        bool final;
    };
    const Case cases[] = {
        {"rejected is final at once", failing(SpeechErrorClass::rejected, "too_large", 413), FailureClass::rejected,
         "too_large", 413, true},
        {"a status beyond 16 bits is left out", failing(SpeechErrorClass::transient, "odd", 70'000),
         FailureClass::transient, "odd", std::nullopt, false},
        {"a negative status is left out", failing(SpeechErrorClass::transient, "odd", -1), FailureClass::transient,
         "odd", std::nullopt, false},
        {"quota on this computer is an ordinary failure", failing(SpeechErrorClass::quota, "quota", 402),
         FailureClass::transient, "quota", 402, false},
    };
    for (const Case& c : cases) {
        add("a");
        script["a"].push_back(c.behaviour);
        // No provider means the engine on this computer, where there is no account to pause: a
        // quota error becomes a transient failure with a retry.
        const auto report = run(pass(std::nullopt));
        const auto error = manifest("a").transcriptionError;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->failureClass, c.stored) << c.name;
        EXPECT_EQ(error->code, c.code) << c.name;
        EXPECT_EQ(error->status, c.status) << c.name;
        // A final failure has no next attempt and its ID is in failedIDs; one to be retried has
        // the opposite of both.
        EXPECT_EQ(error->nextAttemptAt.has_value(), !c.final) << c.name;
        EXPECT_EQ(report.failedIDs.size(), c.final ? 1u : 0u) << c.name;
        EXPECT_FALSE(report.paused) << c.name;
        std::filesystem::remove_all(folder("a"));
    }
}

TEST_F(TranscribePassTest, TheQueueForcesCurrentTranscriptsUntilTheySucceed) {
    add("a");
    add("b", 1);
    // Gives both recordings current transcripts, so that the second pass has no reason but the
    // queue to transcribe them.
    run(pass());
    called.clear();
    TranscriptionState queued = stateOnDisk().transcription;
    // Listed as b before a, yet the calls go by start time. Afterwards a leaves the queue because
    // it succeeded, b stays because it failed, and the unknown ID is dropped.
    queued.retranscribe = {"b", "a", "gone"};
    saveState(queued);
    script["b"].push_back(failing(SpeechErrorClass::transient));
    const auto report = run(pass());
    EXPECT_EQ(called, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(report.transcribed, 1);
    EXPECT_EQ(stateOnDisk().transcription.retranscribe, std::vector<std::string>{"b"});
}

TEST_F(TranscribePassTest, CancellationLeavesNoFailureRecord) {
    add("a");
    add("b", 1);
    std::stop_source cancel;
    // Cancels during the upload and then fails the way a broken connection would. Without the
    // check for cancellation, this transient error would be stored and use up an attempt.
    script["a"].push_back([&]() -> RawTranscript {
        cancel.request_stop();
        throw SpeechError(SpeechFailure{SpeechErrorClass::transient, "network_error", std::nullopt, std::nullopt, "x"});
    });
    test::LogCapture log;
    // Calls the pass directly because the fixture's run() takes no stop token. The account is
    // there to show that a cancelled pass does not read the balance at its end either.
    const auto report = pass(ModelProvider::elevenlabs, account()).run(normal(), clock, cancel.get_token());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(called, std::vector<std::string>{"a"});
    EXPECT_FALSE(manifest("a").transcriptionError);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(logged(log, "a: cancelled; retried next run"));
    EXPECT_TRUE(elevenLabs.requests(test::FakeElevenLabs::Route::subscription).empty());
    EXPECT_TRUE(report.summaryLine().ends_with("; cancelled"));
}

// A model problem concerns the engine and not the recording, so the loop ends at the first one, no
// failure is recorded and both recordings go on waiting.
TEST_F(TranscribePassTest, AMissingOrUnloadableModelStopsTheLoop) {
    struct Case {
        const char* name;
        SpeechError error;
        std::string line;
        // The two outcomes use separate report fields: a missing model sets this flag and leaves
        // loads unset, while one that cannot load sets loads to false.
        bool unavailable;
        std::optional<bool> loads;
    };
    const Case cases[] = {
        {"not downloaded", SpeechError::unavailable(), "a: speech model model-x not downloaded; the recordings wait",
         true, std::nullopt},
        {"cannot load", SpeechError::cannotLoad(), "a: speech model model-x cannot be loaded; the recordings wait",
         false, false},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        add("a");
        add("b", 1);
        called.clear();
        const SpeechError error = c.error;
        script["a"].push_back([error]() -> RawTranscript { throw error; });
        const auto report = run(pass(std::nullopt));
        EXPECT_EQ(called, std::vector<std::string>{"a"}) << c.name;
        EXPECT_EQ(report.uploads, 0) << c.name;
        EXPECT_EQ(report.waiting, 2) << c.name;
        EXPECT_EQ(report.engineUnavailable, c.unavailable) << c.name;
        EXPECT_EQ(report.speechModelLoads, c.loads) << c.name;
        EXPECT_FALSE(manifest("a").transcriptionError) << c.name;
        EXPECT_TRUE(logged(log, c.line)) << c.name;
        // Removes both recordings, so the next case starts with an empty archive.
        std::filesystem::remove_all(root);
    }
    add("a");
    // A successful transcription on this computer reports that the model loads, whatever earlier
    // passes reported.
    EXPECT_EQ(run(pass(std::nullopt)).speechModelLoads, true);
}

TEST_F(TranscribePassTest, UnknownIdentifiersFailBeforeAnythingIsWritten) {
    add("a");
    TranscribePassOptions options = normal();
    // The set is sorted, so the message lists b before z; a exists and is not named.
    options.ids = std::set<std::string>{"z", "a", "b"};
    const auto error = test::thrown<TranscribeError>([&] { run(pass(), options); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "no recording with ID b, z in the archive");
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(std::filesystem::exists(statePath));  // stored all the same
}

// The retry is limited to the chosen IDs: b loses its record and is transcribed, while a keeps its
// record and does not even appear among the actions.
TEST_F(TranscribePassTest, ARetryClearsTheChosenFailureRecords) {
    for (const char* id : {"a", "b"}) {
        add(id);
        rejected(id);
    }
    TranscribePassOptions options = normal();
    options.retryFailed = true;
    options.ids = std::set<std::string>{"b"};
    const auto report = run(pass(), options);
    EXPECT_EQ(called, std::vector<std::string>{"b"});
    EXPECT_TRUE(manifest("a").transcriptionError);
    EXPECT_EQ(report.actions.size(), 1u);
}

TEST_F(TranscribePassTest, AManifestNamingAFileOutsideItsFolderIsLeftAlone) {
    add("a");
    test::writeFile(root / "outside.ogg", "private");
    Manifest m = manifest("a");
    // The folder lies three levels below the root, so this path leads to the file written above.
    m.audio->file = "../../../outside.ogg";
    // Matches the length of "private", so a difference in size cannot be the reason the recording
    // is passed over.
    m.audio->bytes = 7;
    store(m);
    const auto report = run(pass());
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(report.actions.empty());
    EXPECT_EQ(test::readFile(root / "outside.ogg"), "private");
}

TEST_F(TranscribePassTest, AStateFileThatCannotBeWrittenFailsThePass) {
    add("a");
    // A directory in the place of the file makes the final write fail.
    std::filesystem::create_directories(statePath);
    const auto error = test::thrown<ContextError>([&] { run(pass()); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().starts_with("cannot write state.json: ")) << error->description();
    // The upload had already happened, so the error comes from storing the state and not from
    // starting the pass.
    EXPECT_EQ(called, std::vector<std::string>{"a"});
}

TEST_F(TranscribePassTest, AFailureRecordThatCannotBeWrittenFailsThePassButStoresTheState) {
    add("a");
    // Replaces the manifest with a directory that is not empty while the engine is working, so the
    // failure record that follows cannot be written there.
    script["a"].push_back([this]() -> RawTranscript {
        std::filesystem::remove(folder("a") / ".manifest.json");
        test::writeFile(folder("a") / ".manifest.json" / "x", "x");
        throw SpeechError(SpeechFailure{SpeechErrorClass::key, "invalid_api_key", 401, std::nullopt, "x"});
    });
    // On this computer a rejected key does not pause the pass but leads to a failure record, which
    // is the write this test needs to fail.
    EXPECT_THROW(run(pass(std::nullopt)), ArchiveError);
    // The state must be stored even when the pass ends with an error.
    EXPECT_TRUE(std::filesystem::exists(statePath));
}

}  // namespace
}  // namespace ruvel
