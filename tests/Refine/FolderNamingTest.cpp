/*
 * Checks how a recording's folder gets its title as a suffix. needsRename decides from the folder
 * name and the manifest alone, while nameFolder renames on disk and then records the suffix in the
 * manifest. That recorded suffix is how a later pass tells a name the program gave from one the
 * user gave, which must stay. The disk tests run in a temporary archive and compare the returned
 * recording, the stored manifest and the log.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Refine/RefineExecutor.h"
#include "Refine/RefinePass.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// Dereferences the parsed result unchecked, so the text must be valid RFC 3339.
Timestamp at(const char* text) { return *Timestamp::fromRFC3339(text); }

// A manifest with neither title nor summary. Its 09:30 time agrees with the 2025-03-14_0930
// folders of the tests, the archive being in UTC.
Manifest plain(const std::string& id) {
    return Manifest::fresh(id, "", at("2025-03-14T09:30:00Z"), 0, at("2025-03-14T10:00:00Z"));
}

// folderSuffix is the suffix recorded as written to the folder name; left out, it stands for a
// summary whose title has not been recorded there yet.
SummaryEntry summaryTitled(std::string title, std::optional<std::string> folderSuffix = std::nullopt) {
    return SummaryEntry{
        std::move(title),        "summary.md", "anthropic", "model-1", std::string(64, 'a'), at("2025-03-14T11:00:00Z"),
        std::move(folderSuffix), std::nullopt};
}

TitleEntry titled(std::string text, std::optional<std::string> folderSuffix = std::nullopt) {
    return TitleEntry{std::move(text), at("2025-03-14T12:00:00Z"), std::move(folderSuffix)};
}

// A write that swaps in a new file gives another inode even when the contents are equal, so an
// unchanged number shows that no such write took place. A failed stat gives 0.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(NeedsRename, RenamesOnlyFoldersStillCarryingTheProgramsName) {
    struct Case {
        const char* name;
        const char* leaf;
        std::optional<TitleEntry> title;
        std::optional<SummaryEntry> summary;
        bool expected;
    };
    // The suffix in the folder name is compared with what the program is known to have written.
    // "Budget Review" may go when it is the recorded suffix or matches the summary's title, even
    // unrecorded; "My Own" matches neither and stays. A title wins over a summary: with "Plans"
    // set, a folder named after the summary is due for a rename. "///" leaves nothing usable as a
    // name, so the folder keeps its bare one.
    const Case cases[] = {
        {"neither title nor summary", "2025-03-14_0930", std::nullopt, std::nullopt, false},
        {"bare folder, summary title", "2025-03-14_0930", std::nullopt, summaryTitled("Budget Review"), true},
        {"bare folder with a collision number", "2025-03-14_0930-2", std::nullopt, summaryTitled("Budget"), true},
        {"already named after the summary", "2025-03-14_0930 Budget Review", std::nullopt,
         summaryTitled("Budget Review", "Budget Review"), false},
        {"new title over the suffix it wrote", "2025-03-14_0930 Budget Review", titled("Plans", "Budget Review"),
         std::nullopt, true},
        {"new title over the summary's written suffix", "2025-03-14_0930 Budget Review", titled("Plans"),
         summaryTitled("Budget Review"), true},
        {"suffix the user gave", "2025-03-14_0930 My Own", titled("Plans", "Budget Review"), std::nullopt, false},
        {"suffix nobody wrote", "2025-03-14_0930 My Own", titled("Plans"), std::nullopt, false},
        {"not an identity", "Meeting notes", std::nullopt, summaryTitled("Budget Review"), false},
        {"title without a folder-safe form", "2025-03-14_0930", titled("///"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest manifest = plain("rec");
        manifest.title = c.title;
        manifest.summary = c.summary;
        EXPECT_EQ(RefinePass::needsRename({fs::path("/archive/2025/03") / c.leaf, manifest, false}), c.expected);
        // Joining an empty path adds a trailing separator, after which filename() is empty; the
        // answer must be the same for both spellings of the folder.
        EXPECT_EQ(RefinePass::needsRename({fs::path("/archive/2025/03") / c.leaf / "", manifest, false}), c.expected);
    }
}

// month and archive are built from temp, so temp has to be declared before them; it is also
// destroyed after them.
class NameFolder : public testing::Test {
protected:
    test::TempDir temp;
    fs::path month = temp / "2025" / "03";
    Archive archive{temp.path(), TimeZone::utc()};
    test::LogCapture log;

    // Puts the manifest on disk as well as in the returned recording, so that both start out equal
    // and a test can tell whether the stored one was touched.
    LocalRecording recording(const std::string& leaf, const Manifest& manifest) const {
        test::writeFile(month / leaf / ".manifest.json", manifest.encoded());
        return {month / leaf, manifest, false};
    }
};

TEST_F(NameFolder, WithoutATitleNothingHappens) {
    LocalRecording bare = recording("2025-03-14_0930", plain("rec"));
    EXPECT_EQ(RefineExecutor::nameFolder(archive, bare), bare);
    EXPECT_TRUE(log.lines().empty());
}

// Follows one full pass: the folder is moved, the suffix is recorded in memory and on disk, and
// needsRename then finds nothing left to do.
TEST_F(NameFolder, RenamesAfterTheSummaryAndRecordsTheSuffix) {
    Manifest manifest = plain("rec");
    manifest.summary = summaryTitled("Budget Review");
    LocalRecording named = RefineExecutor::nameFolder(archive, recording("2025-03-14_0930", manifest));

    EXPECT_EQ(named.dir, month / "2025-03-14_0930 Budget Review");
    EXPECT_FALSE(fs::exists(month / "2025-03-14_0930"));
    ASSERT_TRUE(named.manifest.summary);
    EXPECT_EQ(named.manifest.summary->folderSuffix, "Budget Review");
    EXPECT_EQ(Archive::readManifest(named.dir), named.manifest);
    EXPECT_FALSE(RefinePass::needsRename(named));
    EXPECT_EQ(log.lines("archive"), std::vector<std::string>{"rec: folder renamed to the name in use"});

    // Named and recorded already: nothing is written again.
    const ino_t manifestInode = inodeOf(named.dir / ".manifest.json");
    // A second call takes its input from the first one's result, as a later pass would, and must
    // be without effect.
    EXPECT_EQ(RefineExecutor::nameFolder(archive, named), named);
    EXPECT_EQ(inodeOf(named.dir / ".manifest.json"), manifestInode);
}

// The name is right but the manifest does not say so yet. The suffix is recorded without a rename
// and without a log line; if it were left out, a later title would find "Plans" unrecorded and
// take it for the user's own name.
TEST_F(NameFolder, AFolderAlreadyNamedGetsItsSuffixRecorded) {
    Manifest manifest = plain("rec");
    manifest.title = titled("Plans");
    LocalRecording named = RefineExecutor::nameFolder(archive, recording("2025-03-14_0930 Plans", manifest));
    EXPECT_EQ(named.dir, month / "2025-03-14_0930 Plans");
    EXPECT_EQ(named.manifest.title->folderSuffix, "Plans");
    EXPECT_EQ(Archive::readManifest(named.dir), named.manifest);
    EXPECT_TRUE(log.lines().empty());
}

// The recorded suffix "Budget Review" differs from the "My Own" on disk, which means the user
// renamed the folder. Recording "Plans" here would claim a name the folder does not have.
TEST_F(NameFolder, AUsersFolderNameStaysAndNothingIsRecorded) {
    Manifest manifest = plain("rec");
    manifest.title = titled("Plans", "Budget Review");
    LocalRecording own = recording("2025-03-14_0930 My Own", manifest);
    const ino_t manifestInode = inodeOf(own.dir / ".manifest.json");
    EXPECT_EQ(RefineExecutor::nameFolder(archive, own), own);
    EXPECT_EQ(inodeOf(own.dir / ".manifest.json"), manifestInode);
}

TEST_F(NameFolder, AFailedRenameIsLoggedAndLeavesTheRecording) {
    Manifest manifest = plain("rec");
    manifest.summary = summaryTitled("Budget Review");
    LocalRecording bare = recording("2025-03-14_0930", manifest);
    // Takes the target name. A plain POSIX rename would replace this empty directory, so the
    // expected failure depends on a taken name being refused outright.
    fs::create_directories(month / "2025-03-14_0930 Budget Review");
    EXPECT_EQ(RefineExecutor::nameFolder(archive, bare), bare);
    EXPECT_EQ(log.lines("archive"),
              std::vector<std::string>{"rec: folder not renamed (rename failed: the new folder name is taken); "
                                       "tried again next pass"});
}

// The two steps fail separately: the folder keeps its new name, while the returned manifest is the
// previous one without a suffix.
TEST_F(NameFolder, AFailedManifestWriteIsLoggedAndKeepsThePreviousManifest) {
    Manifest manifest = plain("rec");
    manifest.summary = summaryTitled("Budget Review");
    // Built by hand, since recording() would put a regular file where the obstacle has to go.
    LocalRecording bare{month / "2025-03-14_0930", manifest, false};
    // A folder where the manifest would go: the rename works, the write cannot.
    fs::create_directories(bare.dir / ".manifest.json");
    LocalRecording named = RefineExecutor::nameFolder(archive, bare);
    EXPECT_EQ(named.dir, month / "2025-03-14_0930 Budget Review");
    EXPECT_EQ(named.manifest, manifest);
    auto lines = log.lines("archive");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "rec: folder renamed to the name in use");
    // A match at position 0 is a prefix test; the rest of the line is the reason for the failure
    // and is left open.
    EXPECT_EQ(lines[1].rfind("rec: cannot record the folder name: ", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace ruvel
