/*
 * Checks how TranscribeExecutor turns one engine answer into files and a manifest entry, and what
 * is left when a step fails. Each test starts from a recording that already has a transcript, side
 * files and a failure record, then runs an executor with a scripted engine. The order under test
 * is: parse the answer, store the raw text, render transcript.md, handle the samples, write the
 * manifest, and after that remove the outdated cleaned text and corrections. A remote copy is
 * deleted through a fake server when an account is given.
 */
#include <gtest/gtest.h>

#include "Base/FileSystemError.h"
#include "HTTP/CurlTransport.h"
#include "Speech/SpeechError.h"
#include "Support/FakeElevenLabs.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Transcribe/TranscribeExecutor.h"
#include "TranscribeFixture.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;
using test::ScriptedEngine;

const Timestamp now(1'750'000'000, 0);
const std::map<std::string, std::string> names{{"Alice", "Alice Novak"}};

// Three speakers with 20, 5 and 12 words of one second each, 37 in all. The speech ends at 37 s,
// inside the 40 s of audio that recording() writes, so samples can be cut from it. The added
// fields supply the duration and the identifier used for remote deletion.
const std::string answer = test::rawOf(test::joined({test::talking("speaker_0", 0, 20), test::talking("Alice", 20, 25),
                                                     test::talking("speaker_1", 25, 37)}),
                                       R"(,"audio_duration_secs":40.5,"transcription_id":"tr-1")");

class TranscribeExecutorTest : public testing::Test {
protected:
    // A recording with an earlier transcript, its cleaned text, corrections,
    // a stale sample and a failure record.
    LocalRecording recording() {
        LocalRecording made = test::addRecording(dir.path(), "r", "r1", "audio.ogg", test::text(test::oggOpusOf(40)));
        TranscriptEntry old;
        old.file = "transcript.md";
        old.rawFile = ".transcript.json";
        old.model = "old";
        old.audioSHA256 = made.manifest.audio->sha256;
        // Lists a file that is not a speaker sample, to show that cleaning up old samples does not
        // delete whatever the manifest happens to name.
        old.speakerSamples = std::vector<CanonicalText>{"speaker-3.ogg", "notes.txt"};
        made.manifest.transcript = old;
        made.manifest.transcriptionError =
            TranscriptionErrorEntry{FailureClass::transient, "http_500", 500, 1, now, std::nullopt, std::nullopt};
        Archive::writeManifest(made.manifest, made.dir);
        // Each file holds "old " and its own name, which lets a test tell kept content from
        // replaced content by reading it.
        for (const char* name : {".transcript.json", "transcript.md", ".transcript.clean.json",
                                 ".transcript.edits.json", "speaker-3.ogg", "notes.txt"}) {
            test::writeFile(made.dir / name, std::string("old ") + name);
        }
        return made;
    }

    // The label "scribe_v3+test" differs from the requested model "scribe_v3", so a test can see
    // which of them is recorded. With the defaults, remote deletion is switched on but there is no
    // account to do it with.
    TranscribeExecutor executor(std::shared_ptr<const SpeechEngine> engine,
                                std::optional<ElevenLabsAccount> account = std::nullopt, bool deleteRemote = true) {
        return {std::move(engine),
                std::move(account),
                TranscribeRequest{"scribe_v3", "cs", {}, true},
                std::string("scribe_v3+test"),
                deleteRemote,
                names};
    }

    // Uses the real curl transport against the fake server, so a deletion is seen there as an
    // actual HTTP request. The sleeper never waits, which keeps retries quick.
    ElevenLabsAccount account() {
        return ElevenLabsAccount(ScribeClient(fake.base(), APIKey::parsing("sk_executor_test"),
                                              std::make_shared<CurlTransport>(CurlTransport::api(uploads.path())),
                                              ScribeClient::retryPolicy, Sleeper::none(), ScribeClient::apiTimeout));
    }

    std::string read(const LocalRecording& r, const char* name) { return test::readFile(r.dir / name); }

    test::TempDir dir;
    test::TempDir uploads;
    FakeElevenLabs fake;
};

TEST_F(TranscribeExecutorTest, StoresTheAnswerRendersSamplesAndRecordsTheManifestLast) {
    test::LogCapture log;
    const LocalRecording before = recording();
    const Manifest written = executor(ScriptedEngine::answering(answer)).transcribe(before, now);

    // The returned manifest must be the stored one, since callers go on working with it without
    // reading the file again.
    EXPECT_EQ(written, Archive::readManifest(before.dir));
    EXPECT_FALSE(written.transcriptionError);
    ASSERT_TRUE(written.transcript);
    const TranscriptEntry& entry = *written.transcript;
    EXPECT_EQ(read(before, ".transcript.json"), answer);
    // The hash is taken over the raw answer exactly as it is stored, so it can be recomputed from
    // .transcript.json.
    EXPECT_EQ(entry.transcriptSHA256, sha256Hex(answer));
    EXPECT_EQ(entry.audioSHA256, before.manifest.audio->sha256);
    EXPECT_EQ(entry.file, "transcript.md");
    EXPECT_EQ(entry.rawFile, ".transcript.json");
    EXPECT_EQ(entry.model, "scribe_v3+test");
    // Comes from the answer; the request asked for "cs".
    EXPECT_EQ(entry.language, "ces");
    EXPECT_EQ(entry.audioSeconds, 40.5);
    EXPECT_EQ(entry.speakers, 3);
    EXPECT_EQ(entry.words, 37);
    EXPECT_EQ(entry.transcribedAt, now);
    // The third speaker is counted above but gets no sample.
    EXPECT_EQ(entry.speakerSamples, (std::vector<CanonicalText>{"speaker-1.ogg", "speaker-2.ogg"}));

    // Rendered from the answer and the global names alone; the old side files are gone.
    const TranscriptResponse response = parseTranscript(answer);
    EXPECT_EQ(read(before, "transcript.md"),
              TranscriptRendering::render(response, sha256Hex(answer), std::nullopt, std::nullopt, names).markdown);
    // The complete listing also shows that no temporary file stays behind. speaker-3.ogg is gone,
    // while notes.txt survives although the old entry listed it as a sample.
    EXPECT_EQ(test::namesIn(before.dir),
              (std::vector<std::string>{".manifest.json", ".transcript.json", "audio.ogg", "notes.txt", "speaker-1.ogg",
                                        "speaker-2.ogg", "transcript.md"}));
    const auto lines = log.lines("transcribe");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "r1: transcript stored (model scribe_v3+test, request id req-1, speakers 3, words 37, 0 s)");
}

TEST_F(TranscribeExecutorTest, AnAnswerWithoutOptionalFieldsLeavesThemOut) {
    test::LogCapture log;
    const LocalRecording before = recording();
    // Neither language, duration nor transcript identifier is in this answer, and the engine
    // passes no request id, which the log line shows as "-".
    const Manifest written =
        executor(ScriptedEngine::answering(R"({"text":"","words":[]})", std::nullopt)).transcribe(before, now);
    EXPECT_FALSE(written.transcript->language);
    EXPECT_FALSE(written.transcript->audioSeconds);
    // An empty list is not the same as no list: sampling worked and found nobody to sample. The
    // stale sample is therefore removed, and the manifest stores [] where the next test expects
    // the key to be missing.
    EXPECT_EQ(written.transcript->speakerSamples, std::vector<CanonicalText>{});
    EXPECT_FALSE(std::filesystem::exists(before.dir / "speaker-3.ogg"));
    EXPECT_EQ(log.lines("transcribe").back(),
              "r1: transcript stored (model scribe_v3+test, request id -, speakers 0, words 0, 0 s)");
    EXPECT_EQ(Archive::readManifest(before.dir).encoded().find("speaker_samples\": []") != std::string::npos, true);
}

TEST_F(TranscribeExecutorTest, SamplesThatCannotBeWrittenLeaveTheEntryWithout) {
    const LocalRecording before = recording();
    std::filesystem::remove(before.dir / "audio.ogg");  // the fake engine never reads it
    const Manifest written = executor(ScriptedEngine::answering(answer)).transcribe(before, now);
    // Without the audio no sample can be cut, yet the transcript itself is stored. The entry then
    // carries no list at all, and the old sample stays on disk.
    EXPECT_FALSE(written.transcript->speakerSamples);
    EXPECT_EQ(Archive::readManifest(before.dir).encoded().find("speaker_samples"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(before.dir / "speaker-3.ogg"));
}

TEST_F(TranscribeExecutorTest, EachFailingStepLeavesTheManifestAsItWas) {
    struct Case {
        const char* name;
        std::function<void(LocalRecording&)> setUp;
        ScriptedEngine::Answer engine;
        std::string error;               // the description, or its start when it ends in "..."
        std::vector<const char*> kept;   // files still holding their old content
        std::vector<const char*> fresh;  // files holding the new answer's content
    };
    const auto answering = [](const auto&) { return RawTranscript{answer, "req-1"}; };
    // Puts a directory with a file inside where the executor wants its target. A rename cannot
    // replace a directory with a file, so exactly the step that writes this name fails.
    const auto folderAt = [](const char* name) {
        return [name](LocalRecording& r) {
            std::filesystem::remove(r.dir / name);
            test::writeFile(r.dir / name / "inside", "x");
        };
    };
    const std::vector<const char*> everything{".transcript.json", "transcript.md", ".transcript.clean.json",
                                              ".transcript.edits.json", "speaker-3.ogg"};
    // The last three cases trace the write order. If the raw file fails, the rest stays old; if
    // transcript.md fails, the raw file is already new; if the manifest fails, both are new. The
    // cleaned text and corrections are kept in all of them, because they go after the manifest is
    // written. The manifest case makes no claim about speaker-3.ogg, as samples are handled before
    // that step.
    const Case cases[] = {
        {"no audio entry",
         [](LocalRecording& r) { r.manifest.audio.reset(); },
         answering,
         "i/o error: the recording has no audio",
         everything,
         {}},
        {"the engine fails",
         {},
         [](const auto&) -> RawTranscript {
             // A SpeechError keeps its own message, "used up". The runtime_error in the next case
             // is replaced by a general "upload failed", so "boom" does not reach the caller.
             throw SpeechError(SpeechFailure{SpeechErrorClass::quota, "quota_exceeded", 402, "q-1", "used up"});
         },
         "used up",
         everything,
         {}},
        {"the engine fails otherwise",
         {},
         [](const auto&) -> RawTranscript { throw std::runtime_error("boom"); },
         "i/o error: upload failed",
         everything,
         {}},
        {"an unreadable answer",
         {},
         [](const auto&) {
             return RawTranscript{"<html>busy</html>", "req-9"};
         },
         "...",
         everything,
         {}},
        {"the raw file cannot be written",
         folderAt(".transcript.json"),
         answering,
         "i/o error: rename failed: ...",
         {"transcript.md", ".transcript.clean.json", ".transcript.edits.json", "speaker-3.ogg"},
         {}},
        {"transcript.md cannot be written",
         folderAt("transcript.md"),
         answering,
         "i/o error: rename failed: ...",
         {".transcript.clean.json", ".transcript.edits.json", "speaker-3.ogg"},
         {".transcript.json"}},
        {"the manifest cannot be written",
         folderAt(".manifest.json"),
         answering,
         "i/o error: rename failed: ...",
         {".transcript.clean.json", ".transcript.edits.json"},
         {".transcript.json", "transcript.md"}},
    };
    for (const Case& c : cases) {
        LocalRecording subject = recording();
        if (c.setUp) c.setUp(subject);
        const Manifest manifestBefore = subject.manifest;
        // Stays empty when the case has put a directory in place of the manifest; the comparison
        // below is then skipped.
        const std::string manifestText =
            std::filesystem::is_regular_file(subject.dir / ".manifest.json") ? read(subject, ".manifest.json") : "";
        // A new engine for each case, so its call count starts at zero.
        auto engine = std::make_shared<ScriptedEngine>(c.engine);
        const auto error = test::thrown<SpeechError>([&] { executor(engine).transcribe(subject, now); });
        ASSERT_TRUE(error) << c.name;
        const std::string& text = error->description();
        if (c.error.ends_with("...")) {
            // An expected text of just "..." leaves an empty prefix, which accepts any message.
            EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - 3))) << c.name << ": " << text;
        } else {
            EXPECT_EQ(text, c.error) << c.name;
        }
        if (!manifestText.empty()) {
            EXPECT_EQ(read(subject, ".manifest.json"), manifestText) << c.name;
        }
        for (const char* name : c.kept) EXPECT_EQ(read(subject, name), std::string("old ") + name) << c.name << name;
        for (const char* name : c.fresh) EXPECT_NE(read(subject, name), std::string("old ") + name) << c.name << name;
        // Holds in both directions: the raw file equals the answer exactly when the case lists it
        // as fresh. The file type is tested first because the name may be a directory here. The
        // string_view makes the search compare characters, not pointers.
        EXPECT_EQ(std::filesystem::is_regular_file(subject.dir / ".transcript.json") &&
                      read(subject, ".transcript.json") == answer,
                  std::find(c.fresh.begin(), c.fresh.end(), std::string_view(".transcript.json")) != c.fresh.end())
            << c.name;
        // A recording without an audio entry is turned down before the engine is called; the other
        // cases reach it once.
        EXPECT_EQ(engine->calls, c.setUp && !manifestBefore.audio ? 0 : 1) << c.name;
        // The next case uses the same folder, and a directory left under one of the names would
        // keep recording() from writing its file.
        std::filesystem::remove_all(subject.dir);
    }
}

TEST_F(TranscribeExecutorTest, AnUnreadableAnswerFailsWithTheReadersError) {
    const LocalRecording subject = recording();
    // The body is valid JSON of the wrong shape. The answer's request id must end up in the error,
    // and the old raw file must survive because parsing comes before storing.
    const auto error = test::thrown<SpeechError>(
        [&] { executor(ScriptedEngine::answering("{\"words\": 5}", "req-9")).transcribe(subject, now); });
    ASSERT_TRUE(error && error->failure());
    EXPECT_EQ(error->failure()->code, "unexpected_response");
    EXPECT_EQ(error->failure()->requestID, "req-9");
    EXPECT_EQ(read(subject, ".transcript.json"), "old .transcript.json");
}

TEST_F(TranscribeExecutorTest, CancellationOfTheEngineCallPassesOn) {
    const LocalRecording subject = recording();
    // Cancelled must arrive unchanged and not wrapped in a SpeechError, so that a stopped job is
    // not taken for a failed one.
    auto engine = std::make_shared<ScriptedEngine>([](const auto&) -> RawTranscript { throw Cancelled(); });
    EXPECT_THROW(executor(engine).transcribe(subject, now), Cancelled);
    EXPECT_EQ(read(subject, ".transcript.json"), "old .transcript.json");
}

TEST_F(TranscribeExecutorTest, SideFilesThatCannotBeRemovedAfterTheManifestAreLogged) {
    test::LogCapture log;
    LocalRecording subject = recording();
    std::filesystem::remove(subject.dir / ".transcript.clean.json");
    // A folder with content cannot be removed as a plain file, so the cleanup fails. The new
    // manifest is already in place by then, so the call succeeds and the leftover is just logged.
    test::writeFile(subject.dir / ".transcript.clean.json" / "inside", "x");
    const Manifest written = executor(ScriptedEngine::answering(answer)).transcribe(subject, now);
    EXPECT_EQ(written, Archive::readManifest(subject.dir));
    const auto lines = log.lines("transcribe");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "r1: cannot delete the old cleaned transcript or corrections"),
              lines.end());
}

TEST_F(TranscribeExecutorTest, DeletesTheRemoteCopyOnlyWhenAllThreeHold) {
    struct Case {
        const char* name;
        bool deleteRemote;
        bool withAccount;
        std::string answer;
        std::size_t deletions;
    };
    const std::string withoutID = test::rawOf(test::talking("speaker_0", 0, 3));
    // The first case meets all three conditions, and each of the others drops exactly one.
    const Case cases[] = {
        {"all three", true, true, answer, 1},
        {"setting off", false, true, answer, 0},
        {"no account", true, false, answer, 0},
        {"no transcription id", true, true, withoutID, 0},
    };
    // The fake server keeps its requests across the cases, so each case is measured by the growth
    // since the one before.
    std::size_t before = 0;
    for (const Case& c : cases) {
        const LocalRecording subject = recording();
        executor(ScriptedEngine::answering(c.answer), c.withAccount ? std::optional(account()) : std::nullopt,
                 c.deleteRemote)
            .transcribe(subject, now);
        const auto deletions = fake.requests(FakeElevenLabs::Route::deleteTranscript);
        EXPECT_EQ(deletions.size() - before, c.deletions) << c.name;
        before = deletions.size();
        std::filesystem::remove_all(subject.dir);
    }
    ASSERT_EQ(before, 1u);
    EXPECT_EQ(fake.requests(FakeElevenLabs::Route::deleteTranscript)[0].target, "/v1/speech-to-text/transcripts/tr-1");

    // A refused deletion must not undo a finished transcription: the manifest is still returned
    // and stored.
    fake.enqueue(FakeElevenLabs::Route::deleteTranscript, test::ScriptedReply::answer(404));
    const LocalRecording subject = recording();
    const Manifest written = executor(ScriptedEngine::answering(answer), account()).transcribe(subject, now);
    EXPECT_EQ(written, Archive::readManifest(subject.dir));
}

}  // namespace
}  // namespace ruvel
