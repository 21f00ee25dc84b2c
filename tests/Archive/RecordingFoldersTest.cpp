/*
 * Exercises the life of a recording's folder on disk: it is created through a hidden staging
 * folder, moved when the start time changes, named after a title and given its manifest. A folder
 * name is the start minute, then a number from -2 up if that minute is taken, then an optional
 * title. Tests replace the listing and the exclusive rename in archive.fileSystem before the call
 * under test, to play another writer or a file system that lacks the operation. The last tests
 * cover SHA-256, in memory, on a thread and from files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Archive/Sha256File.h"
#include "ArchiveFixture.h"
#include "Support/LogCapture.h"
#include "Support/ScopedUmask.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::manifestFor;
using test::readFile;
using test::writeFile;

class RecordingFoldersTest : public ::testing::Test, public test::ArchiveFixture {
protected:
    // The base classes are constructed before this member, so root is already set here.
    fs::path month = root / "2025/03";

    // Sorted, so that expectations do not depend on the order in which a folder lists its entries.
    std::vector<std::string> monthNames() const {
        std::vector<std::string> names = listNames(month);
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Seconds do not count in a name: 09:30:05 and 09:30:50 both give 2025-03-14_0930, so the second
// recording gets -2. No staging folder may be left once both creates have returned.
TEST_F(RecordingFoldersTest, TwoRecordingsInOneMinuteGetTheBareIdentityAndTwo) {
    Manifest first = manifestFor("local-a", "2025-03-14T09:30:05Z");
    Manifest second = manifestFor("local-b", "2025-03-14T09:30:50Z");
    EXPECT_EQ(archive.createFolder(first), month / "2025-03-14_0930");
    EXPECT_EQ(archive.createFolder(second), month / "2025-03-14_0930-2");
    EXPECT_EQ(monthNames(), (std::vector<std::string>{"2025-03-14_0930", "2025-03-14_0930-2"}));
    EXPECT_EQ(Archive::readManifest(month / "2025-03-14_0930-2"), second);
    EXPECT_EQ(archive.stagingFolders(), (std::map<std::string, fs::path>{}));
}

// A number counts as taken whatever holds it: here a plain file has the bare name and a titled
// folder without a manifest has -2, so the first free number is 3.
TEST_F(RecordingFoldersTest, CreateSkipsEveryEntryOfTheIdentity) {
    writeFile(month / "2025-03-14_0930", "a file");
    emptyFolder("2025/03/2025-03-14_0930-2 no manifest");
    EXPECT_EQ(archive.createFolder(manifestFor("r")), month / "2025-03-14_0930-3");
}

TEST_F(RecordingFoldersTest, CreateNeverReplacesAnEmptyFolderItCouldNotSee) {
    // The listing misses a folder another writer made a moment ago.
    emptyFolder("2025/03/2025-03-14_0930");
    // Every listing is empty, so the bare name looks free and only the refused rename can tell
    // that it is taken. A plain rename would succeed, since POSIX lets a folder replace an empty
    // one.
    archive.fileSystem.names = [](const fs::path&) { return std::vector<std::string>{}; };
    EXPECT_EQ(archive.createFolder(manifestFor("r")), month / "2025-03-14_0930-2");
    EXPECT_TRUE(fs::is_empty(month / "2025-03-14_0930"));
}

// The staging folder of recording r is .r.new. If one is already there, mkdir answers EEXIST and
// the create stops, because the old folder may hold the only copy of a recording. It stays listed
// by stagingFolders() under its id.
TEST_F(RecordingFoldersTest, ALeftoverStagingFolderStaysAndFailsTheCreate) {
    fs::path leftover = emptyFolder("2025/03/.r.new");
    writeFile(leftover / "audio.ogg", "half a recording");
    EXPECT_EQ(test::thrown<ArchiveError>([&] { archive.createFolder(manifestFor("r")); }),
              ArchiveError::fileSystem(FileSystemError("mkdir", EEXIST)));
    EXPECT_EQ(readFile(leftover / "audio.ogg"), "half a recording");
    EXPECT_EQ(archive.stagingFolders(), (std::map<std::string, fs::path>{{"r", leftover}}));
}

TEST_F(RecordingFoldersTest, CreateWithoutExclusiveRenameMakesTheFolderAndMovesTheManifest) {
    // The rename hook returns an errno value. On Linux, EINVAL is the answer of a file system that
    // does not support the no-replace flag, and ENOSYS that of a kernel without the call; both
    // must lead to the fallback and not to an error.
    for (int answer : {EINVAL, ENOSYS}) {
        // A fresh archive for each errno value: in a shared one the second round would find -2
        // taken and end at -3.
        test::ArchiveFixture f;
        f.archive.fileSystem.renameExclusive = [answer](const fs::path&, const fs::path&) { return answer; };
        f.emptyFolder("2025/03/2025-03-14_0930");  // listed, so skipped
        fs::path made = f.archive.createFolder(manifestFor("r"));
        EXPECT_EQ(made, f.root / "2025/03/2025-03-14_0930-2");
        EXPECT_EQ(Archive::readManifest(made).id, "r");
        EXPECT_FALSE(fs::exists(f.root / "2025/03/.r.new"));
    }
}

TEST_F(RecordingFoldersTest, AFailedCreateLeavesNoStagingFolder) {
    // EACCES is a real refusal and not a missing feature, so the fallback must not run. The error
    // reaches the caller and the staging folder is removed again.
    archive.fileSystem.renameExclusive = [](const fs::path&, const fs::path&) { return EACCES; };
    try {
        archive.createFolder(manifestFor("r"));
        FAIL();
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.description(), "rename failed: Permission denied");
    }
    EXPECT_EQ(monthNames(), std::vector<std::string>{});
}

// The id is what stands between the leading dot and a final .new, so .new itself gives the empty
// id. A plain file counts like a folder, while a.new and .c.new.old do not match. Recording a has
// an entry in two months, and the later month's is the one reported.
TEST_F(RecordingFoldersTest, StagingFoldersByRecordingId) {
    emptyFolder("2025/03/.a.new");
    emptyFolder("2025/03/.new");
    writeFile(month / ".b.new", "");
    emptyFolder("2025/04/.a.new");
    emptyFolder("2025/04/a.new");
    emptyFolder("2025/04/.c.new.old");
    EXPECT_EQ(archive.stagingFolders(), (std::map<std::string, fs::path>{
                                            {"", month / ".new"},
                                            {"a", root / "2025/04/.a.new"},
                                            {"b", month / ".b.new"},
                                        }));
}

TEST_F(RecordingFoldersTest, EnsureFolderCreatesKeepsAndMovesAcrossMonths) {
    fs::path made = archive.ensureFolder("r", at("2025-03-14T09:30:00Z"), std::nullopt);
    EXPECT_EQ(made, month / "2025-03-14_0930");
    EXPECT_TRUE(fs::is_directory(made));

    fs::path titled = root / "2025/02/2025-02-01_0800 Team sync";
    writeFile(titled / "audio.mp3", "sound");
    writeFile(titled / ".manifest.json", manifestFor("s", "2025-02-01T08:00:00Z").encoded());
    // 08:00:59 is still in the minute that the folder name states, so the folder stays where it
    // is, title included.
    EXPECT_EQ(archive.ensureFolder("s", at("2025-02-01T08:00:59Z"), titled), titled);

    test::LogCapture log;
    // The new start minute already belongs to the folder made for r above, so the moved folder
    // becomes -2. Its title part, Team sync, goes with it, as do its files.
    fs::path moved = archive.ensureFolder("s", at("2025-03-14T09:30:00Z"), titled);
    EXPECT_EQ(moved, month / "2025-03-14_0930-2 Team sync");
    EXPECT_EQ(readFile(moved / "audio.mp3"), "sound");
    EXPECT_FALSE(fs::exists(titled));
    EXPECT_EQ(log.lines("archive"), std::vector<std::string>{"s: folder moved to match the start time"});
}

TEST_F(RecordingFoldersTest, EnsureFolderChoosesAgainWhenTheNameIsTakenMeanwhile) {
    folderWith("2025/03/2025-03-14_0930", manifestFor("other"));
    int listings = 0;
    // Only the first listing hides the existing folder. The call picks the bare name, finds it
    // taken when it makes the folder, lists again and then picks -2, which accounts for exactly
    // two listings.
    archive.fileSystem.names = [&](const fs::path& folder) {
        return listings++ == 0 ? std::vector<std::string>{} : listNames(folder);
    };
    EXPECT_EQ(archive.ensureFolder("r", at("2025-03-14T09:30:00Z"), std::nullopt), month / "2025-03-14_0930-2");
    EXPECT_EQ(listings, 2);
}

// A move also has to work where the exclusive rename is not supported, and the manifest must
// arrive with the folder.
TEST_F(RecordingFoldersTest, EnsureFolderMoveWithoutExclusiveRename) {
    archive.fileSystem.renameExclusive = [](const fs::path&, const fs::path&) { return EINVAL; };
    fs::path old = folderWith("2025/02/2025-02-01_0800", manifestFor("s"));
    EXPECT_EQ(archive.ensureFolder("s", at("2025-03-14T09:30:00Z"), old), month / "2025-03-14_0930");
    EXPECT_EQ(Archive::readManifest(month / "2025-03-14_0930").id, "s");
}

TEST_F(RecordingFoldersTest, EnsureFolderReportsTheOperationItServes) {
    writeFile(root / "2025", "a file where the year folder belongs");
    fs::path old = folderWith("2024/12/2024-12-01_1000", manifestFor("s"));
    struct Case {
        std::optional<fs::path> current;
        const char* text;
    };
    // Both cases fail on the same obstacle, the plain file at 2025, but the error names what the
    // caller asked for: mkdir for a new folder, rename for a move. The first failure leaves the
    // old folder alone, so the second case can still use it.
    for (const auto& c : {Case{std::nullopt, "mkdir failed: "}, Case{old, "rename failed: "}}) {
        try {
            archive.ensureFolder("s", at("2025-03-14T09:30:00Z"), c.current);
            ADD_FAILURE() << c.text;
        } catch (const ArchiveError& error) {
            // rfind with position 0 tests for a prefix; the system's reason that follows is left
            // open.
            EXPECT_EQ(error.description().rfind(c.text, 0), 0u) << error.description();
        }
    }
}

TEST_F(RecordingFoldersTest, NameFolderTable) {
    struct Case {
        const char* leaf;
        const char* title;
        std::optional<std::string> written;
        const char* expected;
    };
    // The third column is the title last written into the name. A title part is replaced only if
    // it equals that text; otherwise it counts as the user's own and stays, as User typed does
    // against Old. A title with nothing usable, such as ///, removes a written part but leaves
    // another alone. Holiday does not start with a date and minute, so it is never renamed.
    const Case cases[] = {
        {"Holiday", "Trip", std::nullopt, "Holiday"},
        {"2025-03-14_0930", "Budget: plan", std::nullopt, "2025-03-14_0930 Budget plan"},
        {"2025-03-14_0930-2", "Budget", std::nullopt, "2025-03-14_0930-2 Budget"},
        {"2025-03-14_0930", "", std::nullopt, "2025-03-14_0930"},
        {"2025-03-14_0930 Budget", "Budget", "Other", "2025-03-14_0930 Budget"},
        {"2025-03-14_0930 User typed", "New", std::nullopt, "2025-03-14_0930 User typed"},
        {"2025-03-14_0930 User typed", "New", "Old", "2025-03-14_0930 User typed"},
        {"2025-03-14_0930 Old", "New", "Old", "2025-03-14_0930 New"},
        {"2025-03-14_0930 Old", "///", "Old", "2025-03-14_0930"},
        {"2025-03-14_0930 Old", "///", std::nullopt, "2025-03-14_0930 Old"},
        {"2025-03-14_0930 budget", "Budget", "budget", "2025-03-14_0930 Budget"},
        // Suffixes compare as text: a decomposed accent is the same suffix as a composed one.
        {"2025-03-14_0930 Cafe\xCC\x81", "Caf\xC3\xA9", "Cafe\xCC\x81", "2025-03-14_0930 Cafe\xCC\x81"},
        {"2025-03-14_0930 Cafe\xCC\x81", "New", "Caf\xC3\xA9", "2025-03-14_0930 New"},
        {"2025-03-14_0930 Caf\xC3\xA9", "New", "Cafe\xCC\x81", "2025-03-14_0930 New"},
    };
    for (const auto& c : cases) {
        // Many rows start from the same folder name, so each gets its own archive.
        test::ArchiveFixture f;
        fs::path folder = f.folderWith(std::string("2025/03/") + c.leaf, manifestFor("r"));
        fs::path result = f.archive.nameFolder(folder, c.title, c.written);
        EXPECT_EQ(result, f.root / "2025/03" / c.expected) << c.leaf << " / " << c.title;
        EXPECT_EQ(Archive::readManifest(result).id, "r") << c.leaf;
    }
}

// Unlike a create, naming does not look for another number: a taken name is an error, and both
// folders stay as they were.
TEST_F(RecordingFoldersTest, NameFolderNeverReplacesAnotherFolder) {
    fs::path folder = folderWith("2025/03/2025-03-14_0930", manifestFor("r"));
    fs::path other = emptyFolder("2025/03/2025-03-14_0930 Budget");
    EXPECT_EQ(test::thrown<ArchiveError>([&] { archive.nameFolder(folder, "Budget", std::nullopt); }),
              ArchiveError::io("rename failed: the new folder name is taken"));
    EXPECT_TRUE(fs::exists(folder / ".manifest.json"));
    EXPECT_TRUE(fs::is_directory(other));
}

TEST_F(RecordingFoldersTest, NameFolderNeverReplacesAFolderMadeMeanwhile) {
    fs::path folder = folderWith("2025/03/2025-03-14_0930", manifestFor("r"));
    fs::path target = month / "2025-03-14_0930 Budget";
    // The target appears after any earlier check has found the name free, so only the no-replace
    // rename itself can still notice it. A plain rename would put the recording over the other
    // writer's empty folder.
    archive.fileSystem.renameExclusive = [&](const fs::path& source, const fs::path& to) {
        fs::create_directory(target);  // another writer, between the check and the rename
        return renameNoReplace(source, to);
    };
    EXPECT_EQ(test::thrown<ArchiveError>([&] { archive.nameFolder(folder, "Budget", std::nullopt); }),
              ArchiveError::io("rename failed: the new folder name is taken"));
    EXPECT_TRUE(fs::exists(folder / ".manifest.json"));
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(RecordingFoldersTest, EnsureFolderGivesUpWhenEveryChoiceIsTaken) {
    // The month folder lists as empty but the name exists: choosing again cannot help.
    folderWith("2025/03/2025-03-14_0930", manifestFor("other"));
    // Unlike in the test where only the first listing is wrong, every listing hides the folder
    // here. The retries must therefore be bounded, and the last mkdir error is what the caller
    // gets.
    archive.fileSystem.names = [](const fs::path&) { return std::vector<std::string>{}; };
    EXPECT_EQ(test::thrown<ArchiveError>([&] { archive.ensureFolder("r", at("2025-03-14T09:30:00Z"), std::nullopt); }),
              ArchiveError::fileSystem(FileSystemError("mkdir", EEXIST)));
}

TEST_F(RecordingFoldersTest, WriteManifestReplacesTheFileWhole) {
    fs::path folder = emptyFolder("2025/03/2025-03-14_0930");
    Manifest m = manifestFor("r");
    {
        // The expected mode depends on the umask, so it is fixed here: 0666 without 022 is 0644. A
        // private temporary file renamed into place with mode 0600 would fail the check.
        test::ScopedUmask mask(022);
        Archive::writeManifest(m, folder);
    }
    EXPECT_EQ(readFile(folder / ".manifest.json"), m.encoded());
    EXPECT_EQ(test::modeOf(folder / ".manifest.json"), 0644u);

    fs::path blocked = emptyFolder("2025/03/2025-03-14_0931");
    // A file cannot be renamed over a folder, so this makes the last step of the write fail. The
    // listing below then shows that no temporary file is left beside it.
    fs::create_directory(blocked / ".manifest.json");
    try {
        Archive::writeManifest(m, blocked);
        FAIL();
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), ArchiveError::Kind::fileSystem);
        EXPECT_EQ(error.fileSystemError()->operation(), "rename");
    }
    EXPECT_EQ(listNames(blocked), std::vector<std::string>{".manifest.json"});
}

// Pieces smaller than a block, across block ends, larger than all the
// blocks together, and empty ones; more bytes than the blocks can hold at once.
TEST(Sha256File, OnItsOwnThreadGivesTheSameDigestForAnyPieces) {
    std::string bytes(2 * ThreadedSha256::maxBlocks * ThreadedSha256::blockBytes + 12345, '\0');
    // One byte in every 4096 is marked with its position, i / 4096 cut to a char, so blocks hashed
    // in the wrong order or twice change the digest. All zeros would hide a swap.
    for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
    // The first four sizes add up to exactly one block: 0 + 1 + 17 + (blockBytes - 18). The next
    // piece then starts on a block boundary and runs 5 bytes past the following one.
    const std::size_t sizes[] = {0,
                                 1,
                                 17,
                                 ThreadedSha256::blockBytes - 18,
                                 ThreadedSha256::blockBytes + 5,
                                 65536,
                                 (ThreadedSha256::maxBlocks + 2) * ThreadedSha256::blockBytes};
    ThreadedSha256 threaded;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        // The last piece is cut to the bytes that remain. An empty piece does not advance the
        // position, but i moves on to the next size, so the loop still ends.
        const std::size_t size = std::min(sizes[i % std::size(sizes)], bytes.size() - at);
        threaded.update(std::string_view(bytes).substr(at, size));
        at += size;
    }
    EXPECT_EQ(threaded.finish(), sha256Hex(bytes));

    // Dropped half-way: the thread ends with it.
    ThreadedSha256 dropped;
    // Two and a half blocks go in and finish() is not called, so the destructor has to deal with a
    // partly filled block and stop the thread by itself.
    dropped.update(std::string_view(bytes).substr(0, 5 * ThreadedSha256::blockBytes / 2));
}

TEST(Sha256File, HashesAcrossBlocksAndReportsFailures) {
    test::TempDir temp;
    writeFile(temp / "empty", "");
    writeFile(temp / "abc", "abc");
    writeFile(temp / "million", std::string(1'000'000, 'a'));
    EXPECT_EQ(sha256File(temp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256File(temp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256File(temp / "million"), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The same bytes fed in uneven pieces, one of them empty.
    Sha256 pieces;
    // SHA-256 works on 64-byte blocks: 1 + 63 fills one exactly, and 65 runs one byte into
    // another. With 999'871 the pieces add up to the million of the file above.
    for (std::size_t size : {0UL, 1UL, 63UL, 65UL, 999'871UL}) pieces.update(std::string(size, 'a'));
    EXPECT_EQ(pieces.finish(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    struct Case {
        fs::path file;
        const char* text;
    };
    // The two cases fail at different steps: a missing file cannot be opened, whereas a folder
    // opens for reading and fails only at the first read.
    for (const auto& c : {Case{temp / "missing", "open failed: No such file or directory"},
                          Case{temp.path(), "read failed: Is a directory"}}) {
        try {
            sha256File(c.file);
            ADD_FAILURE() << c.text;
        } catch (const ArchiveError& error) {
            EXPECT_EQ(error.description(), c.text);
        }
    }
}

}  // namespace
}  // namespace ruvel
