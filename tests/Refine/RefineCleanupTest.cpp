/*
 * Runs the cleanup step on recordings in a temporary archive, with a fake model client that echoes
 * or answers as told. A run reads the stored transcript, sends it chunk by chunk, checks the
 * answers, and only then writes the cleaned transcript, the markdown and the manifest, in that
 * order. The tests hold it to that order: a stop, a cancellation or a failed chunk must leave the
 * folder as it was. The fixture records progress reports and log lines along the way.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "ModelChoices.h"
#include "Refine/RefineExecutor.h"
#include "Support/FakeModelClient.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// The fixture's clock is fixed at this time, so a whole CleanupEntry can be compared, its
// timestamp included.
const Timestamp cleanedAt{1'750'000'000, 0};
using test::claude;
using test::localModel;

// A run of `count` five-letter words: 6 characters each with the space.
std::string words(int count, const std::string& word = "hello") {
    std::string out;
    // The space goes before each word but the first, so the text is 6 * count - 1 characters long
    // and has no outer space that trimming could remove.
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + word;
    return out;
}

// Every "um" dropped from an echoed message: a plausible cleaned answer.
std::string withoutUm(const GenerateRequest& request) {
    std::string out = request.user;
    // Searches afresh after each erase, as the positions shift. "So um we begin" becomes "So we
    // begin". The leading space is part of the match, so an "um" at the start of a line stays, and
    // a word that merely begins with "um" would lose its start; test texts should avoid both.
    for (std::size_t at; (at = out.find(" um")) != std::string::npos;) out.erase(at, 3);
    return out;
}

// The executor works on the archive declared before it, and the order of these members must stay
// that way. The progress callback captures this and fills chunkReports, which is not cleared
// between runs within one test.
class Cleanup : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::LogCapture log;
    RefineExecutor executor{archive.archive, {}, true};
    WallClock clock = WallClock::fixed(cleanedAt);
    std::vector<std::pair<int, int>> chunkReports;
    RefineSteps::ChunkProgress onChunk = [this](int done, int total) { chunkReports.emplace_back(done, total); };

    // Uses one fixed folder name, so a test that needs a second recording calls archive.add with
    // another.
    LocalRecording add(const std::string& raw, Manifest manifest = test::transcribedManifest("rec")) {
        return archive.add("2025-03-14_0930", manifest, raw);
    }
    // Fills in what most tests do not vary. The limit of 4096 output tokens is looked for again in
    // the request.
    Manifest run(const LocalRecording& recording, const test::FakeModelClient& client,
                 const ModelChoice& model = claude, const StopRequest& stop = StopRequest::none(),
                 std::stop_token token = {}) {
        return executor.cleanup(recording, model, client, 4096, clock, stop, onChunk, token);
    }
    // The folder's files and their contents.
    std::map<std::string, std::string> files(const LocalRecording& recording) {
        // A sorted map makes two snapshots comparable whatever order the directory is listed in.
        // Subfolders are skipped, so a change inside one would not show.
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(recording.dir)) {
            if (entry.is_regular_file()) out[entry.path().filename()] = test::readFile(entry.path());
        }
        return out;
    }
};

TEST_F(Cleanup, WritesTheCleanedTranscriptTheMarkdownAndTheManifest) {
    const std::string raw = test::rawTranscript({{"speaker_0", "So um we begin", 0}, {"speaker_1", "Yes um fine", 5}});
    Manifest manifest = test::transcribedManifest("rec");
    // A failure and a summary that belong to the summary step. Cleanup must carry both over
    // unchanged, although it rewrites the manifest.
    ProcessingErrorEntry summaryError;
    summaryError.step = RefineStep::summary;
    summaryError.code = "timeout";
    manifest.processingError = summaryError;
    manifest.summary = SummaryEntry{"Old", "summary.md", "openai", "gpt", std::string(64, 'c'), cleanedAt, {}, {}};
    const LocalRecording recording = add(raw, manifest);
    test::FakeModelClient client(ModelProvider::anthropic);
    client.setReplier(withoutUm);

    const Manifest written = run(recording, client);

    // The hash of the raw transcript ties the results to their source; the same value is expected
    // in the cleaned file, the transcript entry and the cleanup entry.
    const std::string hash = TranscriptRendering::sha256(raw);
    const auto cleaned = CleanedTranscript::load(recording.dir);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->turns, (std::vector<std::string>{"So we begin", "Yes fine"}));
    EXPECT_EQ(cleaned->rawSHA256, hash);
    EXPECT_EQ(cleaned->provider, "anthropic");
    EXPECT_EQ(cleaned->model, "claude");
    EXPECT_NE(test::readFile(recording.dir / "transcript.md").find("So we begin"), std::string::npos);
    EXPECT_EQ(Archive::readManifest(recording.dir), written);
    EXPECT_EQ(written.transcript->transcriptSHA256, hash);
    EXPECT_EQ(written.cleanup, (CleanupEntry{".transcript.clean.json", "anthropic", "claude", hash, cleanedAt}));
    EXPECT_EQ(written.processingError, summaryError);
    EXPECT_EQ(written.summary, manifest.summary);
    // One report comes before the first chunk and one after each finished chunk.
    EXPECT_EQ(chunkReports, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
    ASSERT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].maxOutputTokens, 4096);
    EXPECT_NE(client.requests()[0].system.find("@@"), std::string::npos);
    // 14 + 11 = 25 characters before and 11 + 8 = 19 after: two " um" of three characters each are
    // gone, and the item markers are not counted.
    EXPECT_EQ(log.lines("models").back(),
              "rec: transcript cleaned (anthropic claude, turns 2, chunks 1, requests 1, characters 25 to 19, 0 s)");
}

// The counterpart to the kept summary failure: a success clears the recorded error when it belongs
// to this very step.
TEST_F(Cleanup, RemovesACleanupFailureRecord) {
    Manifest manifest = test::transcribedManifest("rec");
    ProcessingErrorEntry cleanupError;
    cleanupError.step = RefineStep::cleanup;
    manifest.processingError = cleanupError;
    const LocalRecording recording = add(test::rawTranscript({{"speaker_0", "Hello", 0}}), manifest);
    test::FakeModelClient client(ModelProvider::anthropic);
    EXPECT_EQ(run(recording, client).processingError, std::nullopt);
}

// No turns means no chunks, so the sole report is 0 of 0. The files and the cleanup entry are
// still written, which marks the step as done for an empty recording too.
TEST_F(Cleanup, AnEmptyTranscriptSendsNothingAndStillWritesEveryFile) {
    const LocalRecording recording = add(test::rawTranscript({}));
    test::FakeModelClient client(ModelProvider::anthropic);
    const Manifest written = run(recording, client);
    EXPECT_TRUE(client.requests().empty());
    EXPECT_EQ(chunkReports, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_TRUE(written.cleanup);
    ASSERT_TRUE(CleanedTranscript::load(recording.dir));
    EXPECT_TRUE(CleanedTranscript::load(recording.dir)->turns.empty());
    EXPECT_NE(log.lines("models").back().find("chunks 0, requests 0"), std::string::npos);
}

TEST_F(Cleanup, OneRepeatForAnAnswerThatFailsItsChecks) {
    const LocalRecording recording = add(test::rawTranscript({{"speaker_0", "Hello there", 0}}));
    test::FakeModelClient client(ModelProvider::anthropic);
    // Text ahead of the first marker makes the answer invalid. Just one answer is queued, so the
    // repeat gets the fake's default reply, which passes.
    client.enqueue(std::string("Here is the cleaned text:\n@@1\nHello there"));
    run(recording, client);
    const auto requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The repeat is the same request word for word, and progress counts chunks rather than
    // requests, so it adds no report.
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(chunkReports, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_NE(log.lines("models").back().find("chunks 1, requests 2"), std::string::npos);
}

// Two turns would make 2,998 characters, over the local limit of 2,000, while all three come to
// 4,497 and fit one hosted chunk.
TEST_F(Cleanup, LocalChunksStayWithinTwoThousandCharacters) {
    // Three turns of 1,499 characters: one chunk each for the local server, one in all for a hosted one.
    const std::string raw = test::rawTranscript(
        {{"speaker_0", words(250), 0}, {"speaker_1", words(250), 300}, {"speaker_0", words(250), 600}});
    const LocalRecording recording = add(raw);
    test::FakeModelClient local(ModelProvider::local);
    run(recording, local, localModel);
    EXPECT_EQ(local.requests().size(), 3u);
    // The 8 extra bytes leave room for the marker line, "@@1" and its line break being 4.
    // Comparing bytes works because the words are plain ASCII.
    for (const auto& request : local.requests()) EXPECT_LE(request.user.size(), 2000u + 8u);
    test::FakeModelClient hosted(ModelProvider::anthropic);
    // Cleans the same recording again: the files left by the first run do not make cleanup skip
    // it.
    run(recording, hosted);
    EXPECT_EQ(hosted.requests().size(), 1u);
}

// Three turns that become three chunks with the local model, which gives the tests a first, a
// middle and a last chunk to interrupt.
class CleanupChunksOfThree : public Cleanup {
protected:
    LocalRecording recording;
    std::map<std::string, std::string> before;

    void SetUp() override {
        recording = add(test::rawTranscript(
            {{"speaker_0", words(250), 0}, {"speaker_1", words(250), 300}, {"speaker_0", words(250), 600}}));
        // Taken after the recording is stored and before any run, as the state to which each
        // failed run is compared.
        before = files(recording);
    }
};

TEST_F(CleanupChunksOfThree, AStopIsPolledBeforeEveryChunkButTheFirst) {
    int polls = 0;
    // The comma expression counts the poll and then answers yes, so the first poll ends the run.
    const StopRequest stopNow([&] { return ++polls, true; });
    test::FakeModelClient client(ModelProvider::local);
    EXPECT_EQ(test::thrown<RefineStopped>([&] { run(recording, client, localModel, stopNow); }), RefineStopped());
    // The first chunk is sent without asking; the one poll comes before the second. Its finished
    // answer is dropped, as nothing is written until all chunks are done.
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(files(recording), before);

    // A stop asked while the only chunk is in flight: the cleanup completes.
    const LocalRecording single = archive.add("2025-03-14_1000", test::transcribedManifest("one"),
                                              test::rawTranscript({{"speaker_0", "Hello", 0}}));
    // With a single chunk there is no second one to poll before, so the stop is not seen and the
    // cleanup completes.
    polls = 0;
    EXPECT_TRUE(run(single, client, localModel, stopNow).cleanup);
    EXPECT_EQ(polls, 0);
}

// Answers are held in memory until the last chunk has passed, so a late failure costs the finished
// chunks but leaves no half-cleaned transcript.
TEST_F(CleanupChunksOfThree, EveryFailureLeavesTheFolderUnchanged) {
    const ModelError quota = ModelError::api(ModelProvider::local, 429, ModelError::Class::quota, "rate", "r-9");
    struct Case {
        const char* name;
        std::vector<test::FakeModelClient::Step> answers;
        RefineError expected;
    };
    // A client failure is passed on at once: a repeat would find the queue empty, get the default
    // reply and succeed. An invalid answer gets one repeat. Chunks one and two take requests 1 and
    // 2, the third takes 3 and 4, so the error carries the id of the last request, req-4.
    const Case cases[] = {
        {"client failure on the second chunk", {test::FakeModelClient::echo, quota}, RefineError::model(quota)},
        {"two invalid answers for the third chunk",
         {test::FakeModelClient::echo, test::FakeModelClient::echo, std::string("nothing"),
          std::string("still nothing")},
         RefineError::model(ModelError::answer(ModelProvider::local, ModelError::AnswerProblem::invalid, "req-4"))},
    };
    // The cases share one recording, which works because no case may change the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeModelClient client(ModelProvider::local);
        for (const auto& answer : c.answers) client.enqueue(answer);
        EXPECT_EQ(test::thrown<RefineError>([&] { run(recording, client, localModel); }), c.expected);
        EXPECT_EQ(files(recording), before);
    }
    // The short code is checked separately from the error's equality.
    EXPECT_EQ(RefineError::model(ModelError::answer(ModelProvider::local, ModelError::AnswerProblem::invalid, "req-4"))
                  .code(),
              "invalid_answer");
}

// Cancels while the first chunk is in flight. Its answer still arrives, but the second chunk is
// not sent. Unlike a stop request, which ends in RefineStopped, the token ends in Cancelled.
TEST_F(CleanupChunksOfThree, CancelledBetweenChunksWritesNothing) {
    std::stop_source source;
    test::FakeModelClient client(ModelProvider::local);
    client.enqueue(test::FakeModelClient::Replier([&](const GenerateRequest& request) {
        source.request_stop();
        return request.user;
    }));
    EXPECT_THROW(run(recording, client, localModel, StopRequest::none(), source.get_token()), Cancelled);
    EXPECT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(files(recording), before);
}

// Three things can be wrong with the source: no transcript entry in the manifest, an entry whose
// file is gone, and a file with unusable content. Each has its own message, and none may cost a
// model request, which the shared client shows at the end.
TEST_F(Cleanup, ReadFailuresComeBeforeAnyRequest) {
    test::FakeModelClient client(ModelProvider::anthropic);
    Manifest bare = test::transcribedManifest("rec");
    bare.transcript.reset();
    const LocalRecording noTranscript{archive.folder("x"), bare, false};
    EXPECT_EQ(test::thrown<RefineError>([&] { run(noTranscript, client); }), RefineError::io("no transcript"));

    const LocalRecording missing =
        archive.add("2025-03-14_1000", test::transcribedManifest("m"), test::rawTranscript({{"s", "Hi", 0}}));
    fs::remove(missing.dir / ".transcript.json");
    EXPECT_EQ(test::thrown<RefineError>([&] { run(missing, client); }),
              RefineError::io("cannot read the stored transcript"));

    const LocalRecording garbage =
        archive.add("2025-03-14_1100", test::transcribedManifest("g"), test::rawTranscript({{"s", "Hi", 0}}));
    // This is well-formed JSON, so it is the null text that has to be rejected.
    test::writeFile(garbage.dir / ".transcript.json", "{\"text\": null}");
    const auto unparsable = test::thrown<RefineError>([&] { run(garbage, client); });
    ASSERT_TRUE(unparsable);
    EXPECT_EQ(unparsable, RefineError::io("the stored transcript does not parse"));
    EXPECT_EQ(unparsable->description(), "local file error: the stored transcript does not parse");
    EXPECT_EQ(unparsable->code(), "io_error");
    // Classed as transient even though the content is at fault, like the other local file errors
    // that share the io_error code.
    EXPECT_EQ(unparsable->errorClass(), ModelError::Class::transient);
    EXPECT_TRUE(client.requests().empty());
}

// A folder where a file is to be written makes that write fail, also as root;
// what is on disk then shows the order of the writes.
TEST_F(Cleanup, WriteFailuresShowTheOrderOfTheFiles) {
    struct Case {
        const char* name;
        std::string blocked;
        RefineError expected;
        bool cleanedWritten;
        bool markdownWritten;
    };
    // Each row blocks one file and lists what must already be there: blocking the markdown leaves
    // the cleaned transcript written, blocking the manifest leaves both. The manifest comes last,
    // so it does not name a cleanup whose files are missing. Its error text includes a system
    // reason, so the empty text in that row is not compared; the loop tests a prefix.
    const Case cases[] = {
        {"cleaned transcript", ".transcript.clean.json", RefineError::io("cannot write the cleaned transcript"), false,
         false},
        {"markdown", "transcript.md", RefineError::io("cannot write transcript.md"), true, false},
        {"manifest", ".manifest.json", RefineError::io(""), true, true},
    };
    const std::string raw = test::rawTranscript({{"speaker_0", "So um we begin", 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its folder, so each gets an archive of its own.
        test::TranscriptArchive fresh;
        const LocalRecording recording = fresh.add("2025-03-14_0930", test::transcribedManifest("rec"), raw);
        const std::string oldMarkdown = test::readFile(recording.dir / "transcript.md");
        const std::string blocked = recording.dir / c.blocked;
        // Read before the obstacle goes in, since in the manifest case the next line removes this
        // very file.
        const std::string kept = test::readFile(recording.dir / ".manifest.json");
        fs::remove(blocked);
        // The file inside keeps the blocking folder from being empty, so a rename cannot replace
        // it.
        test::writeFile(fs::path(blocked) / "inside", "x");
        test::FakeModelClient client(ModelProvider::anthropic);
        client.setReplier(withoutUm);
        const auto error = test::thrown<RefineError>(
            [&] { executor.cleanup(recording, claude, client, 4096, clock, StopRequest::none(), onChunk, {}); });
        ASSERT_TRUE(error);
        if (c.blocked == ".manifest.json") {
            EXPECT_EQ(error->code(), "io_error");
            EXPECT_EQ(error->description().rfind("local file error: rename failed: ", 0), 0u) << error->description();
        } else {
            EXPECT_EQ(error, c.expected);
            EXPECT_EQ(test::readFile(recording.dir / ".manifest.json"), kept);
        }
        // False both when the file is absent and when the blocking folder stands in its place, so
        // one check serves all three cases.
        EXPECT_EQ(fs::is_regular_file(recording.dir / ".transcript.clean.json"), c.cleanedWritten);
        // In the markdown case the path is a folder and cannot be read as text. In the others a
        // difference from the old text shows that it was rewritten.
        if (c.blocked != "transcript.md") {
            EXPECT_EQ(test::readFile(recording.dir / "transcript.md") != oldMarkdown, c.markdownWritten);
        }
    }
}

// The manifest's transcript entry decides which file receives the markdown; writing to a fixed
// name would leave the old text in notes.md.
TEST_F(Cleanup, AMarkdownFileOfAnotherNameIsWrittenUnderThatName) {
    Manifest manifest = test::transcribedManifest("rec");
    manifest.transcript->file = "notes.md";
    const std::string raw = test::rawTranscript({{"speaker_0", "So um we begin", 0}});
    const LocalRecording recording = archive.add("2025-03-14_0930", manifest, raw);
    test::writeFile(recording.dir / "notes.md", "old");
    test::FakeModelClient client(ModelProvider::anthropic);
    client.setReplier(withoutUm);
    run(recording, client);
    EXPECT_NE(test::readFile(recording.dir / "notes.md").find("So we begin"), std::string::npos);
}

// A text holding the item marker could never pass the marker check; it is
// sent with the marker spaced out and stored as it was said.
TEST_F(Cleanup, TheItemMarkerInATranscriptSurvivesTheExchange) {
    const std::string raw = test::rawTranscript({{"speaker_0", "Mail me at team@@example or @@@ um now", 0}});
    const LocalRecording recording = add(raw);
    test::FakeModelClient client(ModelProvider::anthropic);
    client.setReplier(withoutUm);
    run(recording, client);
    ASSERT_EQ(client.requests().size(), 1u);
    const std::string sent = client.requests()[0].user;
    // The message opens with its own marker at position 0, so the search starts at 3, behind
    // "@@1". A hit from there on would come from the transcript and could be taken for another
    // item.
    EXPECT_EQ(sent.find("@@", 3), std::string::npos) << sent;
    // The markers come back as they were spoken, the run of three included, while the removal of "
    // um" made in the answer is kept.
    EXPECT_EQ(CleanedTranscript::load(recording.dir)->turns,
              (std::vector<std::string>{"Mail me at team@@example or @@@ now"}));
}

// 16000 is both the default when the model states no limit and the upper bound: 200000 is cut down
// to it, while a smaller limit such as 4096 is used as it is.
TEST(RefineSteps, MaxOutputTokens) {
    EXPECT_EQ(RefineSteps::maxOutputTokens(std::nullopt), 16000);
    EXPECT_EQ(RefineSteps::maxOutputTokens(16000), 16000);
    EXPECT_EQ(RefineSteps::maxOutputTokens(200000), 16000);
    EXPECT_EQ(RefineSteps::maxOutputTokens(4096), 4096);
}

}  // namespace
}  // namespace ruvel
