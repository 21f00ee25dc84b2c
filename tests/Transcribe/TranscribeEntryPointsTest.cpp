/*
 * Drives a TranscribePass through its entry points: building one from a Config, then running,
 * retranscribing, retrying and notifying. The fixture points the hosted providers at fake servers,
 * sends requests through a recording transport and turns retry waits into list entries, so
 * uploads, waits and timeouts can be checked without real delays. Outcomes are read back from
 * manifests, the state file and the captured log. Some tests make a new pass for each step, so
 * what one pass leaves for the next travels through the state on disk.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Support/FakeTranscriptionService.h"
#include "Support/LogCapture.h"
#include "Support/OtherLockHolder.h"
#include "Support/RecordingTransport.h"
#include "Support/Thrown.h"
#include "Transcribe/TranscribeError.h"
#include "TranscribePassFixture.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;
using Route = FakeElevenLabs::Route;

constexpr const char* envKey = "sk_environment_key_0123";
constexpr const char* fileKey = "sk_file_key_4567";

class TranscribeEntryPointsTest : public test::TranscribePassFixture {
protected:
    // Both base overrides are set whichever engine is chosen, so a build that picked the wrong one
    // of these two would still talk to a local fake server.
    Config config(ModelProvider engine) {
        Config made = Config::defaults(temp.path(), temp / "app");
        made.paths.archive = root;
        made.settings.transcription.engine = engine;
        made.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base();
        made.modelAPIBaseOverrides[ModelProvider::openai] = openAI.base();
        return made;
    }
    void keyFile(ModelProvider provider, const std::string& key) {
        test::writeFile(temp / "app" / std::string(*keyFileName(provider)), key);
    }
    // A null `local` stands for a computer without its own engine. The sleeper hands each wait to
    // recordWait, which returns at once.
    std::optional<TranscribePass> build(const Config& c, std::shared_ptr<const SpeechEngine> local = nullptr) {
        return TranscribePass::forConfig(c, transport, std::move(local), TimeZone::utc(), Sleeper{recordWait});
    }

    test::FakeTranscriptionService openAI{fileKey};
    std::shared_ptr<test::RecordingTransport> transport = std::make_shared<test::RecordingTransport>();
    std::mutex mutex;
    std::vector<Duration> waits;
    // Captures the fixture, so a pass built here must not outlive the test. The lock covers the
    // push; tests read `waits` after the run has returned.
    std::function<void(Duration, std::stop_token)> recordWait = [this](Duration wait, std::stop_token) {
        std::lock_guard lock(mutex);
        waits.push_back(wait);
    };
};

TEST_F(TranscribeEntryPointsTest, NoPassWithoutAnEngineOrAKey) {
    struct Case {
        const char* name;
        std::function<void(Config&)> setUp;
        std::string line;
    };
    // The base config asks for OpenAI, so the key in the third case belongs to the wrong provider
    // and must not count. In the last case a directory takes the place of the key file, which
    // makes reading fail instead of finding nothing, and the log hides the reason.
    const Case cases[] = {
        {"disabled", [](Config& c) { c.settings.transcription.enabled = false; }, "transcription skipped: disabled"},
        {"on this computer, no engine", [](Config& c) { c.settings.transcription.engine = ModelProvider::local; },
         "transcription skipped: no engine on this computer"},
        {"no key file, only the ElevenLabs key in the environment",
         [](Config& c) { c.elevenLabsEnvKey = APIKey::parsing(envKey); }, "transcription skipped: no key"},
        {"a key file that cannot be read",
         [this](Config&) { std::filesystem::create_directories(temp / "app" / "openai.key"); },
         "transcription skipped: <private>"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        Config made = config(ModelProvider::openai);
        // Present in each case, so none of them can pass by falling back on another provider's key
        // file.
        keyFile(ModelProvider::elevenlabs, fileKey);
        c.setUp(made);
        EXPECT_FALSE(build(made)) << c.name;
        // Compares the whole list, so a second line about the same skip would fail too.
        EXPECT_EQ(log.lines("transcribe"), std::vector<std::string>{c.line}) << c.name;
        // Takes away the key file and the openai.key directory, which would otherwise carry over
        // into the next case.
        std::filesystem::remove_all(temp / "app");
    }
    // Disabled wins over everything.
    Config disabled = config(ModelProvider::local);
    disabled.settings.transcription.enabled = false;
    // An engine is supplied, so its absence cannot be the reason for the refusal; the disabled
    // flag alone decides.
    EXPECT_FALSE(build(disabled, std::make_shared<test::ScriptedEngine>([](const auto&) { return RawTranscript{}; })));
}

TEST_F(TranscribeEntryPointsTest, TheEngineOnThisComputerIsUsedAsGiven) {
    Config made = config(ModelProvider::local);
    auto local = engine(std::nullopt);
    const auto built = build(made, local);
    ASSERT_TRUE(built);
    // Compares shared pointers: the pass must hold the very object it was given.
    EXPECT_EQ(built->engine, local);
    EXPECT_FALSE(built->elevenLabs);
    EXPECT_EQ(built->settings, TranscribePass::Settings::from(made.settings.transcription));
    EXPECT_EQ(built->state.path(), temp / "app" / "state.json");
    EXPECT_EQ(built->archive.root(), root);
}

TEST_F(TranscribeEntryPointsTest, ElevenLabsTakesTheEnvironmentKeyAndRetriesTwice) {
    Config made = config(ModelProvider::elevenlabs);
    made.elevenLabsEnvKey = APIKey::parsing(envKey);
    // The extra slashes must be dropped when the URL is joined; the target checked below starts
    // with a single one.
    made.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base() + "//";
    elevenLabs.requireKey(envKey);
    // One reply for the first try and one for each of the two retries, so the last try fails as
    // well and its 503 ends up in the manifest.
    for (int i = 0; i < 3; ++i) elevenLabs.enqueue(Route::transcribe, test::ScriptedReply::answer(503));
    add("a");
    const auto built = build(made);
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->elevenLabs);
    EXPECT_EQ(built->engine->hostedProvider(), ModelProvider::elevenlabs);
    const auto report = built->run(normal(), clock);
    EXPECT_EQ(manifest("a").transcriptionError->status, 503);
    const auto uploads = elevenLabs.requests(Route::transcribe);
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].target.substr(0, 18), "/v1/speech-to-text");
    ASSERT_EQ(waits.size(), 2u);
    // The waits start at 5 s and then 10 s, each with less than 2.5 s added, so the test checks
    // ranges and not exact values.
    EXPECT_GE(waits[0], Duration::seconds(5));
    EXPECT_LT(waits[0], Duration::milliseconds(7'500));
    EXPECT_GE(waits[1], Duration::seconds(10));
    EXPECT_LT(waits[1], Duration::milliseconds(12'500));
    EXPECT_EQ(transport->sent()[0].timeout, Duration::seconds(2700));
    EXPECT_EQ(report.failures.size(), 1u);
}

TEST_F(TranscribeEntryPointsTest, OpenAIStyleEnginesTakeTheirKeyFileAndRefuseLargeAudio) {
    Config made = config(ModelProvider::openai);
    keyFile(ModelProvider::openai, fileKey);
    for (int i = 0; i < 3; ++i) openAI.enqueue(test::ScriptedReply::answer(500));
    add("a", 0);
    add("large", 1);
    // The file and the manifest entry both get the new size, so the two agree whichever one the
    // size check reads.
    std::filesystem::resize_file(folder("large") / "audio.ogg", 25'000'001);
    Manifest large = manifest("large");
    large.audio->bytes = 25'000'001;
    store(large);

    const auto built = build(made);
    ASSERT_TRUE(built);
    EXPECT_FALSE(built->elevenLabs);
    EXPECT_EQ(built->engine->hostedProvider(), ModelProvider::openai);
    built->run(normal(), clock);
    // The three uploads are the first try and two retries for "a". A request for "large" would
    // make it four, so the refusal has to come before sending.
    EXPECT_EQ(openAI.uploads().size(), 3u);
    EXPECT_EQ(waits.size(), 2u);
    EXPECT_EQ(transport->sent()[0].timeout, Duration::seconds(2700));
    const auto refused = manifest("large").transcriptionError;
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failureClass, FailureClass::rejected);
    EXPECT_EQ(refused->code, "too_large");
}

TEST_F(TranscribeEntryPointsTest, RetranscribeChecksEveryIdentifierFirst) {
    const TranscribePass p = pass();
    const auto refused = [&](std::vector<std::string> ids) {
        // Hands back the thrown error, so the checks below compare its kind and the listed
        // identifiers in one step.
        return test::thrown<TranscribeError>([&] { p.retranscribe(ids, clock); });
    };
    // Checked before the archive is read: there is none yet.
    EXPECT_EQ(refused({}), TranscribeError::noRecordingChosen());
    add("a");
    add("silent", 1);
    // Removes just the file and leaves the manifest alone, so the check has to notice that the
    // audio is missing on disk.
    std::filesystem::remove(folder("silent") / "audio.ogg");
    // Unknown identifiers are reported before missing audio: "silent" is not named here although
    // it would be refused too. The list comes back sorted, "gone" before "zz".
    EXPECT_EQ(refused({"silent", "zz", "gone"}), TranscribeError::unknownIDs({"gone", "zz"}));
    EXPECT_EQ(refused({"silent", "a"}), TranscribeError::withoutAudio({"silent"}));
    // A refused request leaves nothing behind: no state file with a queue in it and no call to the
    // engine.
    EXPECT_FALSE(std::filesystem::exists(statePath));
    EXPECT_TRUE(called.empty());
}

TEST_F(TranscribeEntryPointsTest, RetranscribeQueuesAndTranscribesCurrentRecordingsAgain) {
    test::LogCapture log;
    add("a", 0);
    add("b", 1);
    add("c", 2);
    run(pass());
    // Forgets the first pass, so the list below shows the repeated work alone.
    called.clear();
    const auto report = pass().retranscribe({"c", "a"}, clock);
    EXPECT_TRUE(logged(log, "queued to transcribe again: c, a"));
    // The log keeps the order of the request, c then a, while the work is done as a then c.
    EXPECT_EQ(called, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(report.transcribed, 2);
    EXPECT_EQ(report.actions.size(), 2u);
    EXPECT_TRUE(stateOnDisk().transcription.retranscribe.empty());

    // A recording that does not get its turn stays queued.
    TranscribePass stopped = pass();
    // Asks to stop from the start, so "b" is queued but not reached. That it is still in the state
    // file shows that the queue is saved apart from the work and survives an early stop.
    stopped.stop = StopRequest([] { return true; });
    stopped.retranscribe({"b"}, clock);
    EXPECT_EQ(stateOnDisk().transcription.retranscribe, std::vector<std::string>{"b"});
}

TEST_F(TranscribeEntryPointsTest, RetryFailedLeavesTheWorkToAnotherHolderOfTheLock) {
    test::LogCapture log;
    add("a");
    rejected("a");
    const auto lockFile = temp / "app" / "sync.lock";
    {
        test::OtherLockHolder other(lockFile);
        // Without a lock that is really held, the empty result below would prove nothing.
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(pass().retryFailed(clock, lockFile));
        EXPECT_EQ(log.lines("transcribe"),
                  std::vector<std::string>{"Retry pressed but another job holds the lock; leaving it to that job"});
        EXPECT_TRUE(called.empty());
    }
    // The other holder went out of scope with the block, so the same call now gets the lock and
    // does the work.
    const auto report = pass().retryFailed(clock, lockFile);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->transcribed, 1);
    EXPECT_NO_THROW(SyncLock::acquire(lockFile));  // released again
}

TEST_F(TranscribeEntryPointsTest, TheSyncPhaseLogsInsteadOfFailing) {
    test::LogCapture log;
    add("a");
    const auto summary = pass().syncPhase(false, clock);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->counts.at("transcribed"), 1);
    EXPECT_TRUE(logged(log, "Transcription: 1 new, 0 up to date, 0 waiting, 0 failed"));

    std::filesystem::remove(statePath);
    // A directory in place of the state file makes its use fail. The sync phase turns that into an
    // empty result and a log line, so the caller can go on.
    std::filesystem::create_directories(statePath);
    EXPECT_FALSE(pass().syncPhase(false, clock));
    EXPECT_TRUE(logged(log, "transcription pass failed: <private>"));
}

TEST_F(TranscribeEntryPointsTest, NotificationsAreRememberedInTheStateFile) {
    TranscribePassReport report;
    report.provider = ModelProvider::elevenlabs;
    report.failedIDs = {"a"};
    const TranscribePass p = pass();
    EXPECT_EQ(p.notifications(report), std::vector<NotificationKind>{{NotificationKind::Failed{1}}});
    EXPECT_EQ(stateOnDisk().transcription.failuresAlerted, std::vector<std::string>{"a"});
    // The pass is const and the report unchanged; the identifier saved in the state file is what
    // silences the second call.
    EXPECT_TRUE(p.notifications(report).empty());

    std::filesystem::remove(statePath);
    std::filesystem::create_directories(statePath);
    // Unlike syncPhase above, this call lets the file error reach its caller.
    EXPECT_THROW(p.notifications(report), FileSystemError);
}

}  // namespace
}  // namespace ruvel
