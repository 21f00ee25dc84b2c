/*
 * Checks three upkeep steps of RefinePass against recordings written to a real archive folder:
 * clearing failure records, recording transcript hashes and renaming folders after titles. Each
 * test fills the scan through add, runs a step on the archive and the scan together, then checks
 * the entries in memory and, where it matters, the manifest read back from disk. The steps update
 * the scan's entries in place, so a folder path read from the scan after a step is the current
 * one. Inode numbers and captured log lines show which writes took place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Refine/RefinePass.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"
#include "Support/TranscriptArchive.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

const Timestamp upkeepNow{1'750'000'000, 0};

// Reveals a rewrite that leaves the contents equal: a file replaced by renaming a new one over it
// gets another inode, while an untouched file keeps its own. A failed stat gives 0, so two failed
// lookups would compare equal.
ino_t inodeNumber(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

ProcessingErrorEntry failure() {
    ProcessingErrorEntry entry;
    entry.code = "timeout";
    entry.attempts = 1;
    entry.transcriptSHA256 = std::string(64, 'a');
    return entry;
}

class Upkeep : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::LogCapture log;
    RefinePass::Scan scan;
    const std::string raw = test::rawTranscript({{"speaker_0", "Hello there", 0}});

    // The change runs before the manifest is stored, so the disk and the scan start out with the
    // same contents. Adding an id again replaces its scan entry.
    LocalRecording& add(const std::string& leaf, const std::string& id, const std::function<void(Manifest&)>& change) {
        Manifest manifest = test::transcribedManifest(id);
        change(manifest);
        return scan[id] = archive.add(leaf, manifest, raw);
    }
};

TEST_F(Upkeep, ClearFailuresOfTheChosenRecordings) {
    add("2025-03-14_0930", "a", [](Manifest& m) { m.processingError = failure(); });
    add("2025-03-14_1030", "b", [](Manifest& m) { m.processingError = failure(); });
    const ino_t before = inodeNumber(scan["a"].dir / ".manifest.json");

    // An empty set chooses no recording, whereas nullopt further down chooses them all. The two
    // must not be confused.
    RefinePass::clearFailures(archive.archive, scan, std::set<std::string>{});
    EXPECT_EQ(inodeNumber(scan["a"].dir / ".manifest.json"), before);

    RefinePass::clearFailures(archive.archive, scan, std::set<std::string>{"b"});
    EXPECT_TRUE(scan["a"].manifest.processingError);
    EXPECT_FALSE(scan["b"].manifest.processingError);
    EXPECT_EQ(Archive::readManifest(scan["b"].dir), scan["b"].manifest);
    // A single line for both calls so far also shows that the empty choice logged nothing.
    EXPECT_EQ(log.lines("models"), std::vector<std::string>{"b: processing failure record cleared"});

    RefinePass::clearFailures(archive.archive, scan, std::nullopt);
    EXPECT_FALSE(Archive::readManifest(scan["a"].dir).processingError);
}

TEST_F(Upkeep, ClearFailuresStopsAtAManifestItCannotWrite) {
    add("2025-03-14_0930", "a", [](Manifest& m) { m.processingError = failure(); });
    add("2025-03-14_1030", "b", [](Manifest& m) { m.processingError = failure(); });
    fs::remove(scan["a"].dir / ".manifest.json");
    // A directory with something in it stands where the manifest file belongs, so a file can
    // neither be written there nor renamed over it. The real manifest has to be removed first to
    // free the name.
    fs::create_directories(scan["a"].dir / ".manifest.json" / "inside");
    EXPECT_TRUE(test::thrown<ArchiveError>([&] { RefinePass::clearFailures(archive.archive, scan, std::nullopt); }));
    // The entry in memory keeps its failure when the write fails, and "b" still has its record on
    // disk because the exception ended the run before reaching it.
    EXPECT_TRUE(scan["a"].manifest.processingError);
    EXPECT_TRUE(Archive::readManifest(scan["b"].dir).processingError);
}

TEST_F(Upkeep, RecordHashesWritesOnlyComputedHashesThatChangeSomething) {
    const std::string hash = TranscriptRendering::sha256(raw);
    add("2025-03-14_0930", "new", [](Manifest&) {});
    add("2025-03-14_1030", "same", [&](Manifest& m) { m.transcript->transcriptSHA256 = hash; });
    add("2025-03-14_1130", "broken", [](Manifest&) {});
    fs::remove(scan["broken"].dir / ".manifest.json");
    fs::create_directories(scan["broken"].dir / ".manifest.json" / "inside");
    const ino_t sameBefore = inodeNumber(scan["same"].dir / ".manifest.json");
    const auto computed = [&](const std::string& id) {
        return RefineCandidate{id, upkeepNow, hash, true, false, false, std::nullopt};
    };

    // Unlike clearFailures, this step logs a manifest it cannot write and throws nothing. "gone"
    // has no scan entry and has to be passed over.
    RefinePass::recordHashes(archive.archive, scan,
                             {computed("new"), computed("same"), computed("broken"), computed("gone")});

    EXPECT_EQ(scan["new"].manifest.transcript->transcriptSHA256, hash);
    EXPECT_EQ(Archive::readManifest(scan["new"].dir), scan["new"].manifest);
    EXPECT_EQ(inodeNumber(scan["same"].dir / ".manifest.json"), sameBefore);
    EXPECT_FALSE(scan["broken"].manifest.transcript->transcriptSHA256);
    ASSERT_EQ(log.lines("models").size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the error text that follows is left open.
    EXPECT_EQ(log.lines("models")[0].rfind("broken: cannot record the transcript hash: ", 0), 0u);
    // Looking the id up with brackets would add the entry, hence contains.
    EXPECT_FALSE(scan.contains("gone"));
}

TEST_F(Upkeep, NameFoldersReportsEachRenameAndLeavesUserNamesAlone) {
    const auto titled = [](std::string title) {
        return [title](Manifest& m) { m.title = TitleEntry{title, upkeepNow, std::nullopt}; };
    };
    add("2025-03-14_0930", "a", titled("Alpha"));
    add("2025-03-14_1030", "b", titled("Beta"));
    add("2025-03-14_1130", "c", titled("Gamma"));
    // The recorded suffix is "Old" but the folder ends in "Mine", so the folder's name is not the
    // one on record and must survive the new title.
    add("2025-03-14_1230 Mine", "user", [](Manifest& m) { m.title = TitleEntry{"Delta", upkeepNow, "Old"}; });
    // A summary that no longer fits its transcript names nothing.
    add("2025-03-14_1330", "stale", [](Manifest& m) {
        m.summary = SummaryEntry{"Stale", "summary.md", "openai", "gpt", std::string(64, 'c'), upkeepNow, {}, {}};
    });
    // Has a title and is a candidate, but is missing from the chosen set passed below, so its
    // folder stays.
    add("2025-03-14_1430", "skipped", titled("Epsilon"));
    std::vector<RefineCandidate> candidates;
    for (const char* id : {"a", "b", "c", "user", "stale", "skipped"}) {
        candidates.push_back(RefineCandidate{id, upkeepNow, std::string(64, 'a'), false, false, false, std::nullopt});
    }
    std::vector<PassProgress> reports;
    const ProgressReporter progress([&](const PassProgress& p) { reports.push_back(p); });

    RefinePass::nameFolders(archive.archive, scan, candidates, std::set<std::string>{"a", "b", "c", "user", "stale"},
                            progress);

    EXPECT_EQ(scan["a"].dir, archive.folder("2025-03-14_0930 Alpha"));
    EXPECT_EQ(scan["c"].dir, archive.folder("2025-03-14_1130 Gamma"));
    EXPECT_EQ(scan["c"].manifest.title->folderSuffix, std::optional<CanonicalText>("Gamma"));
    EXPECT_EQ(scan["user"].dir, archive.folder("2025-03-14_1230 Mine"));
    EXPECT_EQ(scan["stale"].dir, archive.folder("2025-03-14_1330"));
    EXPECT_EQ(scan["skipped"].dir, archive.folder("2025-03-14_1430"));
    const auto step = [](std::optional<std::string> id, int done) {
        return PassProgress{JobPhase::namingFolders, std::move(id), done, 3, std::nullopt};
    };
    // Each rename reports twice, first with the id and the old count, then without an id and the
    // count raised. With the opening report, three renames give 1 + 3 * 2 = 7 entries; recordings
    // that keep their folder count neither as steps nor in the total of 3.
    EXPECT_EQ(reports, (std::vector<PassProgress>{step({}, 0), step("a", 0), step({}, 1), step("b", 1), step({}, 2),
                                                  step("c", 2), step({}, 3)}));
}

}  // namespace
}  // namespace ruvel
