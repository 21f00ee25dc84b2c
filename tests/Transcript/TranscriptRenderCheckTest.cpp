/*
 * Tests the check that holds each recording's transcript.md against a rendering of its raw
 * transcript under given names and counts the outcomes. The cases add recordings rendered with
 * `names`, then spoil single files or change the names before calling run().
 * SpeakerNames::rerender is the counterpart: it rewrites the files, and the counts must follow.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Archive/ArchiveError.h"
#include "Support/TranscriptArchive.h"
#include "Support/Unprivileged.h"
#include "Transcript/SpeakerNames.h"
#include "Transcript/TranscriptRenderCheck.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using CheckCounts = TranscriptRenderCheck::Counts;

const std::string renderWithAnna =
    test::rawTranscript({{"speaker_0", "Hello there", 0}, {"voice_anna", "Good morning", 2}, {"speaker_1", "Fine", 4}});
const std::string renderNumberedOnly = test::rawTranscript({{"speaker_0", "Only numbered speakers here", 0}});
const Transcript::Names names{{"voice_anna", "Anna"}};

class RenderCheck : public testing::Test {
protected:
    test::TranscriptArchive archive;
    CheckCounts run(const Transcript::Names& given = names) const {
        return TranscriptRenderCheck::run(archive.archive, given);
    }
};

TEST_F(RenderCheck, AnEmptyArchiveGivesZeros) {
    fs::create_directories(archive.root);
    EXPECT_EQ(run(), CheckCounts{});
}

TEST_F(RenderCheck, EachRecordingLandsInOneCountOrNone) {
    archive.add("2025-03-01_0900", "matched", renderWithAnna, names);
    // Links are followed to a regular file.
    archive.add("2025-03-02_0900", "linked", renderWithAnna, names);
    fs::path linked = archive.folder("2025-03-02_0900");
    fs::rename(linked / ".transcript.json", archive.temp / "elsewhere.json");
    fs::create_symlink(archive.temp / "elsewhere.json", linked / ".transcript.json");

    fs::path noFinalBreak = archive.add("2025-03-03_0900", "no-final-break", renderWithAnna, names).dir;
    std::string markdown = test::readFile(noFinalBreak / "transcript.md");
    // One missing byte at the end is enough for a mismatch, so the comparison is exact.
    test::writeFile(noFinalBreak / "transcript.md", markdown.substr(0, markdown.size() - 1));

    fs::path garbled = archive.add("2025-03-04_0900", "garbled", renderWithAnna, names).dir;
    test::writeFile(garbled / ".transcript.json", "{\"words\": [ not json");

    fs::remove(archive.add("2025-03-05_0900", "markdown-deleted", renderWithAnna, names).dir / "transcript.md");
    fs::path folderInPlace = archive.add("2025-03-06_0900", "folder-in-place", renderWithAnna, names).dir;
    fs::remove(folderInPlace / "transcript.md");
    fs::create_directory(folderInPlace / "transcript.md");
    fs::path fifo = archive.add("2025-03-07_0900", "fifo", renderWithAnna, names).dir;
    fs::remove(fifo / ".transcript.json");
    // A plain blocking open of a FIFO waits for a writer, so a check that read whatever stands
    // under the name would hang here.
    ASSERT_EQ(::mkfifo((fifo / ".transcript.json").c_str(), 0644), 0);

    Manifest untranscribed = test::transcribedManifest("untranscribed");
    // Without a transcript entry in its manifest the recording stays out of the counts, although a
    // raw transcript is handed to add().
    untranscribed.transcript.reset();
    archive.add("2025-03-08_0900", untranscribed, renderWithAnna, names);
    test::writeFile(archive.folder("2025-03-09_0900") / ".manifest.json", "{ broken");

    // matched and linked; no-final-break; garbled
    EXPECT_EQ(run(), (CheckCounts{4, 2, 1, 1}));
    EXPECT_EQ(test::readFile(noFinalBreak / "transcript.md"), markdown.substr(0, markdown.size() - 1))
        << "the check writes nothing";
}

TEST_F(RenderCheck, ChangedNamesMismatchUntilTheTranscriptsAreRenderedAgain) {
    archive.add("2025-03-01_0900", "anna", renderWithAnna, names);
    archive.add("2025-03-02_0900", "numbered", renderNumberedOnly, names);
    // Concerns voice_anna alone, so the recording with just speaker_0 matches under either map.
    const Transcript::Names renamed{{"voice_anna", "Anna Nováková"}};

    EXPECT_EQ(run(renamed), (CheckCounts{2, 1, 1, 0}));
    std::vector<LocalRecording> recordings;
    for (auto& [id, recording] : archive.archive.scan().recordings) recordings.push_back(recording);
    EXPECT_EQ(SpeakerNames::rerender(recordings, renamed).rewritten, 1);
    EXPECT_EQ(run(renamed), (CheckCounts{2, 2, 0, 0}));
    // The old names now mismatch on Anna's recording, which shows that rerender really replaced
    // its file.
    EXPECT_EQ(run(names), (CheckCounts{2, 1, 1, 0}));
}

TEST_F(RenderCheck, OnlyAFailedScanIsThrown) {
    archive.add("2025-03-01_0900", "anna", renderWithAnna, names);
    fs::path month = archive.folder("2025-03-01_0900").parent_path();
    ::chmod(month.c_str(), 0);
    // Root may list a folder of mode 0, so the failure can be seen only without privileges.
    EXPECT_TRUE(test::runUnprivileged([&] {
        try {
            run();
        } catch (const ArchiveError& error) {
            return error.description() == "readdir failed: Permission denied";
        }
        // Reached when nothing was thrown, which fails the test as a wrong description does.
        return false;
    }));
}

}  // namespace
}  // namespace ruvel
