/*
 * Runs the summary step against real folders and a fake model client, from the request sent to the
 * files left behind. The answer is split into a title, which goes into the manifest and may rename
 * the folder, and a body, which goes into summary.md. Failures must leave the manifest as it was,
 * with the exception that a failed rename does not undo a finished summary. One suite calls the
 * step function directly to find the limit on the input's length.
 */
#include <gtest/gtest.h>

#include "Archive/Sha256File.h"
#include "ModelChoices.h"
#include "Refine/RefineExecutor.h"
#include "Refine/RefinePass.h"
#include "Support/FakeModelClient.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// The fixture's clock stands still at this time, so whole manifest entries can be compared for
// equality.
const Timestamp generatedAt{1'750'000'000, 0};
using test::claude;
using test::gpt;
// The heading line gives the title "Weekly sync"; what follows the blank line is the body.
// Expected folder names and file contents below derive from this text.
const std::string summaryAnswer = "# Weekly sync\n\nWe planned the quarter.\n\n## Decisions\n- Ship it";

class Summary : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::LogCapture log;
    // Declared after `archive`, which it is built from. The last argument switches folder renaming
    // on.
    RefineExecutor executor{archive.archive, {}, true};
    WallClock clock = WallClock::fixed(generatedAt);
    test::FakeModelClient client{ModelProvider::openai};
    const std::string raw = test::rawTranscript({{"speaker_0", "We plan the quarter", 0}});

    Summary() {
        // The standing answer for a request. An answer put in with `enqueue` is used up first, so
        // a test can make the first call differ from the next.
        client.setReplier([](const GenerateRequest&) { return summaryAnswer; });
    }

    LocalRecording add(const std::string& leaf, Manifest manifest = test::transcribedManifest("rec")) {
        return archive.add(leaf, manifest, raw);
    }
    LocalRecording run(const LocalRecording& recording) {
        // 4096 is the output limit that the request must carry as `maxOutputTokens`.
        return executor.summarize(recording, gpt, client, 4096, clock, {});
    }
};

TEST_F(Summary, StoresTheSummaryInItsFileAndTheTitleInTheManifest) {
    Manifest manifest = test::transcribedManifest("rec");
    ProcessingErrorEntry cleanupError;
    // A failure record of the other step: a successful summary must leave it alone, while the next
    // test shows that a summary's own record is removed.
    cleanupError.step = RefineStep::cleanup;
    manifest.processingError = cleanupError;
    const LocalRecording recording = add("2025-03-14_0930", manifest);
    const LocalRecording result = run(recording);

    // The title was added to the folder's name, so the files are looked up under the new one.
    const fs::path folder = archive.folder("2025-03-14_0930 Weekly sync");
    EXPECT_EQ(result.dir, folder);
    // The title line is not repeated in the file, and a final newline is added.
    EXPECT_EQ(test::readFile(folder / "summary.md"), "We planned the quarter.\n\n## Decisions\n- Ship it\n");
    ASSERT_EQ(client.requests().size(), 1u);
    const GenerateRequest sent = client.requests()[0];
    EXPECT_EQ(sent.user, test::readFile(folder / "transcript.md"));
    EXPECT_EQ(sent.maxOutputTokens, 4096);
    const std::string hash = TranscriptRendering::sha256(raw);
    // The entry ties the summary to the raw transcript by `hash` and also records the hash of the
    // text that was sent. The title stands there twice because it became the folder's suffix too.
    EXPECT_EQ(result.manifest.summary, (SummaryEntry{"Weekly sync", "summary.md", "openai", "gpt", hash, generatedAt,
                                                     std::string("Weekly sync"), sha256Hex(sent.user)}));
    EXPECT_EQ(result.manifest.transcript->transcriptSHA256, hash);
    EXPECT_EQ(result.manifest.processingError, cleanupError);
    // What is returned must match what was stored, since a caller goes on working with the
    // returned recording.
    EXPECT_EQ(Archive::readManifest(folder), result.manifest);
    EXPECT_EQ(log.lines("models").back().rfind("rec: summary written (openai gpt, ", 0), 0u);
}

TEST_F(Summary, RemovesASummaryFailureRecord) {
    Manifest manifest = test::transcribedManifest("rec");
    ProcessingErrorEntry summaryError;
    summaryError.step = RefineStep::summary;
    manifest.processingError = summaryError;
    EXPECT_EQ(run(add("2025-03-14_0930", manifest)).manifest.processingError, std::nullopt);
}

TEST_F(Summary, SummarisesTheCleanedTranscript) {
    const LocalRecording recording = add("2025-03-14_0930");
    CleanedTranscript cleaned;
    // The cleaned file names the raw transcript it was made from by this hash, and its single turn
    // stands for the single raw turn.
    cleaned.rawSHA256 = TranscriptRendering::sha256(raw);
    cleaned.turns = {"The cleaned words."};
    test::writeFile(recording.dir / ".transcript.clean.json", cleaned.encoded());
    run(recording);
    EXPECT_NE(client.requests()[0].user.find("The cleaned words."), std::string::npos);
}

TEST_F(Summary, TheSecondAnswerIsUsedAfterAnUnusableFirst) {
    // A title with no body is unusable. The same request is sent once more, unchanged, and the
    // standing answer is then accepted.
    client.enqueue(std::string("Only a title"));
    const LocalRecording result = run(add("2025-03-14_0930"));
    const auto requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(result.manifest.summary->title, "Weekly sync");
}

TEST_F(Summary, TwoUnusableAnswersChangeNothing) {
    // A body of blanks counts as none, so both tries fail. The error carries "req-2", the id of
    // the second request, and no summary file is left.
    client.setReplier([](const GenerateRequest&) { return std::string("Title\n   "); });
    const LocalRecording recording = add("2025-03-14_0930");
    const std::string manifest = test::readFile(recording.dir / ".manifest.json");
    EXPECT_EQ(
        test::thrown<RefineError>([&] { run(recording); }),
        RefineError::model(ModelError::answer(ModelProvider::openai, ModelError::AnswerProblem::invalid, "req-2")));
    EXPECT_FALSE(fs::exists(recording.dir / "summary.md"));
    EXPECT_EQ(test::readFile(recording.dir / ".manifest.json"), manifest);
}

TEST_F(Summary, AFailingClientAndAnUnwritableSummaryChangeNothing) {
    const ModelError refused = ModelError::api(ModelProvider::openai, 400, ModelError::Class::rejected, "bad", "r-1");
    // Used up by the first run. The client's error comes back wrapped in a `RefineError`, with its
    // details intact.
    client.enqueue(refused);
    const LocalRecording recording = add("2025-03-14_0930");
    const std::string manifest = test::readFile(recording.dir / ".manifest.json");
    EXPECT_EQ(test::thrown<RefineError>([&] { run(recording); }), RefineError::model(refused));

    // Writing a file below it turns summary.md into a directory, so the step can no longer write
    // there. The model answers this time, and the failure comes after it, when the file is stored.
    test::writeFile(recording.dir / "summary.md" / "inside", "x");
    EXPECT_EQ(test::thrown<RefineError>([&] { run(recording); }), RefineError::io("cannot write summary.md"));
    EXPECT_EQ(test::readFile(recording.dir / ".manifest.json"), manifest);
    EXPECT_TRUE(fs::exists(recording.dir));
}

TEST(RefineSteps, SummaryInputOfAtMostThreeHundredThousandCharacters) {
    test::FakeModelClient client(ModelProvider::anthropic);
    client.setReplier([](const GenerateRequest&) { return summaryAnswer; });
    // "é" as e and a combining accent: one character of three bytes.
    std::string text;
    // Each round adds 3 bytes and 2 code points but one visible character, giving 900,000 bytes
    // for 300,000 characters. A limit counted in bytes or code points would refuse this text.
    for (int i = 0; i < 300000; ++i) text += "e\xCC\x81";
    EXPECT_EQ(RefineSteps::summarize(text, "en", claude, client, 100, {}).title, "Weekly sync");
    EXPECT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].user, text);

    // Character 300,001 goes over the limit. The text is refused and not shortened, and the
    // request count stays at 1, so the model is not asked.
    text += "x";
    const auto refused = test::thrown<ModelError>([&] { RefineSteps::summarize(text, "en", claude, client, 100, {}); });
    EXPECT_EQ(refused, ModelError::answer(ModelProvider::anthropic, ModelError::AnswerProblem::tooLong, std::nullopt));
    EXPECT_EQ(refused->code(), "too_long");
    EXPECT_EQ(refused->errorClass(), ModelError::Class::rejected);
    EXPECT_EQ(client.requests().size(), 1u);
}

// Folder names after a summary, on real folders.
TEST_F(Summary, FolderNaming) {
    struct Case {
        const char* name;
        std::string leaf;
        std::optional<SummaryEntry> oldSummary;
        std::optional<TitleEntry> title;
        bool renameFolders;
        std::string expectedLeaf;
        std::optional<std::string> summarySuffix;
    };
    auto oldSummary = [](std::optional<std::string> suffix) {
        return SummaryEntry{"Old plans",          "summary.md", "openai",          "gpt",
                            std::string(64, 'c'), generatedAt,  std::move(suffix), std::nullopt};
    };
    // A folder is renamed when its name is the bare identity or still ends in what the old summary
    // gave it: the recorded suffix, or the old title if no suffix was recorded. "My own" matches
    // neither and is kept. A user's title goes before the summary's. The summary's suffix is
    // recorded only where its title named the folder.
    const Case cases[] = {
        {"identity only", "2025-03-14_0930", std::nullopt, std::nullopt, true, "2025-03-14_0930 Weekly sync",
         "Weekly sync"},
        {"named after the old summary title", "2025-03-14_0930 Old plans", oldSummary(std::nullopt), std::nullopt, true,
         "2025-03-14_0930 Weekly sync", "Weekly sync"},
        {"named after an old recorded suffix", "2025-03-14_0930 Old", oldSummary("Old"), std::nullopt, true,
         "2025-03-14_0930 Weekly sync", "Weekly sync"},
        {"renamed by the user", "2025-03-14_0930 My own", oldSummary("Old plans"), std::nullopt, true,
         "2025-03-14_0930 My own", std::nullopt},
        {"the user's title wins", "2025-03-14_0930", std::nullopt, TitleEntry{"Board call", generatedAt, std::nullopt},
         true, "2025-03-14_0930 Board call", std::nullopt},
        {"renaming off", "2025-03-14_0930", std::nullopt, std::nullopt, false, "2025-03-14_0930", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new archive for each row, because all rows share the same recording id and date.
        test::TranscriptArchive fresh;
        Manifest manifest = test::transcribedManifest("rec");
        manifest.summary = c.oldSummary;
        manifest.title = c.title;
        const LocalRecording recording = fresh.add(c.leaf, manifest, raw);
        const std::string manifestBefore = test::readFile(recording.dir / ".manifest.json");
        const RefineExecutor naming{fresh.archive, {}, c.renameFolders};
        const LocalRecording result = naming.summarize(recording, gpt, client, 4096, clock, {});

        EXPECT_EQ(result.dir, fresh.folder(c.expectedLeaf));
        EXPECT_TRUE(fs::is_directory(result.dir));
        EXPECT_EQ(Archive::readManifest(result.dir), result.manifest);
        EXPECT_EQ(result.manifest.summary->folderSuffix, c.summarySuffix);
        EXPECT_EQ(result.manifest.summary->title, "Weekly sync");
        // When the user's title named the folder, the suffix is recorded with that title and not
        // with the summary.
        if (c.title) {
            EXPECT_EQ(result.manifest.title->folderSuffix, std::optional<CanonicalText>("Board call"));
        }
        EXPECT_NE(test::readFile(result.dir / ".manifest.json"), manifestBefore);
    }
}

TEST_F(Summary, AFailedRenameIsLoggedAndTheSummaryStillSucceeds) {
    const LocalRecording recording = add("2025-03-14_0930");
    // Takes the name that the rename wants, so the rename fails after the summary has been stored.
    fs::create_directories(archive.folder("2025-03-14_0930 Weekly sync"));
    const LocalRecording result = run(recording);
    EXPECT_EQ(result.dir, recording.dir);
    EXPECT_EQ(result.manifest.summary->title, "Weekly sync");
    EXPECT_EQ(test::readFile(recording.dir / "summary.md"), "We planned the quarter.\n\n## Decisions\n- Ship it\n");
    EXPECT_EQ(log.lines("archive"),
              std::vector<std::string>{"rec: folder not renamed (rename failed: the new folder name is taken); "
                                       "tried again next pass"});
    // The bare name with a stored title still asks for a rename, which lets a later pass try again
    // without a new summary.
    EXPECT_TRUE(RefinePass::needsRename(result));
}

}  // namespace
}  // namespace ruvel
