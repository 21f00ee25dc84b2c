/*
 * Exercises Atomic's whole-file writes against real folders. The expected errors trace the path of
 * a write: mkdir for missing folders, open of a temporary beside the target, write, then a rename
 * into place. A failure arrives as a FileSystemError carrying the name of the failing step and its
 * errno. Because the target changes only at the rename, the failure tests also check that old
 * content survives, and several list the folder to show that no temporary stays behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Base/FileSystemError.h"
#include "Files/Atomic.h"
#include "Support/FileSizeLimit.h"
#include "Support/ScopedUmask.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::TempDir;
using test::writeFile;

using test::ScopedUmask;

// An empty optional, meaning nothing was thrown, counts as a mismatch. The result is a plain bool
// so that the callbacks given to runUnprivileged and withFileSizeLimit can return it to the
// surrounding expectation.
bool failedWith(const std::optional<FileSystemError>& error, const std::string& operation, int code) {
    return error && error->operation() == operation && error->code() == code;
}

TEST(Atomic, WritesExactlyTheTarget) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string bytes;
    };
    // The binary case passes its length of 4, since building the string from the bare literal
    // would stop at the NUL and test just "a". The replaced case goes from longer to shorter
    // content, which would expose leftover bytes of the old file.
    for (const Case& c :
         {Case{"new", std::nullopt, "{\n  \"a\": 1\n}\n"}, Case{"replaced", "old content, longer", "new"},
          Case{"empty", "old", ""}, Case{"binary", std::nullopt, std::string("a\0b\xff", 4)}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto target = dir / "state.json";
        if (c.before) writeFile(target, *c.before);
        Atomic::write(c.bytes, target);
        EXPECT_EQ(readFile(target), c.bytes);
        // A listing with one name shows that the temporary was renamed, not copied and left.
        EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"state.json"});
    }
}

TEST(Atomic, CreatesMissingFolders) {
    TempDir dir;
    auto target = dir / "a/b/c/file.json";
    Atomic::write("x", target);
    EXPECT_EQ(readFile(target), "x");
}

TEST(Atomic, ModeIsExactWhenGivenAndMaskedOtherwise) {
    struct Case {
        mode_t mask;
        std::optional<mode_t> mode;
        unsigned expected;
    };
    // A given mode holds whatever the umask: defaultMode under 077 still gives 0644. Without a
    // mode, 0644 is cut by the umask, so 077 leaves 0600, while a mask of 0 leaves 0644 and not
    // 0666.
    for (const Case& c :
         {Case{022, Atomic::secretMode, 0600}, Case{077, Atomic::secretMode, 0600}, Case{022, std::nullopt, 0644},
          Case{077, std::nullopt, 0600}, Case{077, Atomic::defaultMode, 0644}, Case{0, std::nullopt, 0644}}) {
        SCOPED_TRACE(testing::Message() << "mask " << std::oct << c.mask << " mode "
                                        << (c.mode ? std::to_string(*c.mode) : "none"));
        TempDir dir;
        ScopedUmask mask(c.mask);
        Atomic::write("x", dir / "f", c.mode);
        EXPECT_EQ(modeOf(dir / "f"), c.expected);
    }
}

// The replacement is a new file, so the 0600 of the old one is not inherited: 0644 under mask 022
// stays 0644. A caller rewriting a secret has to pass secretMode each time.
TEST(Atomic, ReplacingASecretFileWithoutAModeGivesTheDefaultMode) {
    TempDir dir;
    ScopedUmask mask(022);
    Atomic::write("secret", dir / "f", Atomic::secretMode);
    Atomic::write("public", dir / "f");
    EXPECT_EQ(modeOf(dir / "f"), 0644u);
}

TEST(Atomic, FolderInTheTargetsPlaceFailsTheRenameAndLeavesNoTemporary) {
    TempDir dir;
    fs::create_directory(dir / "target");
    // A file inside lets the test show that the folder's content is untouched by the failed
    // rename.
    writeFile(dir / "target" / "inside", "kept");
    auto error = test::thrown<FileSystemError>([&] { Atomic::write("x", dir / "target"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->operation(), "rename");
    // rename refuses to put a regular file over a directory with EISDIR, after the temporary has
    // already been written, so this path needs its own cleanup.
    EXPECT_EQ(error->code(), EISDIR);
    EXPECT_EQ(error->description(), "rename failed: " + systemMessage(EISDIR));
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(readFile(dir / "target" / "inside"), "kept");
}

TEST(Atomic, UnwritableFolderFailsTheOpen) {
    TempDir dir;
    auto folder = dir / "locked";
    // The file has to exist before the chmod, which takes away the right to add names to the
    // folder.
    writeFile(folder / "f", "old");
    ::chmod(folder.c_str(), 0555);
    // Root passes over permission bits, so the write would succeed for it. The open that fails is
    // that of the temporary, which needs write access to the folder even though "f" already
    // exists.
    EXPECT_TRUE(test::runUnprivileged([&] {
        auto error = test::thrown<FileSystemError>([&] { Atomic::write("new", folder / "f"); });
        return failedWith(error, "open", EACCES);
    }));
    EXPECT_EQ(readFile(folder / "f"), "old");
    EXPECT_EQ(test::namesIn(folder), std::vector<std::string>{"f"});
}

TEST(Atomic, FailedWriteKeepsTheOldContentAndNoTemporary) {
    TempDir dir;
    auto target = dir / "f";
    writeFile(target, "old");
    // The limit of 10 bytes lets the temporary be opened but not filled with 100, so the failure
    // comes halfway, before the rename could touch the target.
    EXPECT_TRUE(test::withFileSizeLimit(10, [&] {
        auto error = test::thrown<FileSystemError>([&] { Atomic::write(std::string(100, 'x'), target); });
        return failedWith(error, "write", EFBIG);
    }));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"f"});
}

TEST(Atomic, FolderThatCannotBeCreatedFailsTheMkdir) {
    TempDir dir;
    writeFile(dir / "file", "");
    struct Case {
        const char* target;
        int code;
    };
    // For "file/x.json" the parent itself is a regular file, so mkdir finds the name taken:
    // EEXIST. For "file/sub/x.json" the path to the new folder leads through that file: ENOTDIR.
    for (const Case& c : {Case{"file/x.json", EEXIST}, Case{"file/sub/x.json", ENOTDIR}}) {
        SCOPED_TRACE(c.target);
        auto error = test::thrown<FileSystemError>([&] { Atomic::write("x", dir / c.target); });
        EXPECT_TRUE(failedWith(error, "mkdir", c.code)) << (error ? error->description() : "no failure");
    }
}

TEST(Atomic, CreateNeverReplacesWhatIsThere) {
    TempDir dir;
    Atomic::create("first", dir / "copy", Atomic::secretMode);
    EXPECT_EQ(readFile(dir / "copy"), "first");
    EXPECT_EQ(modeOf(dir / "copy"), Atomic::secretMode);
    fs::create_directory(dir / "folder");
    // Unlike write, create reports EEXIST for a file and a folder alike, and does so at the rename
    // step, when a temporary already exists and has to be removed.
    for (const char* taken : {"copy", "folder"}) {
        auto error = test::thrown<FileSystemError>([&] { Atomic::create("second", dir / taken); });
        EXPECT_TRUE(failedWith(error, "rename", EEXIST)) << taken;
    }
    EXPECT_EQ(readFile(dir / "copy"), "first");
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"copy", "folder"})) << "no temporary file stays";
}

TEST(Atomic, TemporaryNameIsHiddenBesideTheTargetWithEightHexDigits) {
    // 2623 is a3f in hexadecimal, padded with zeros to eight digits; ffffffff is the largest value
    // that fits them.
    EXPECT_EQ(Atomic::temporaryPath("/a/state.json", 2623), fs::path("/a/.state.json.tmp-00000a3f"));
    EXPECT_EQ(Atomic::temporaryPath("/a/state.json", 0xffffffff), fs::path("/a/.state.json.tmp-ffffffff"));
    // A target without a folder part gives a bare relative name, so the temporary still lands in
    // the target's own folder.
    EXPECT_EQ(Atomic::temporaryPath("state.json", 0), fs::path(".state.json.tmp-00000000"));

    const std::string prefix = ".k.key.tmp-";
    std::set<fs::path> drawn;
    // Without a number the suffix is drawn by temporaryPath itself, so just its shape can be
    // checked: the prefix, then exactly eight lowercase hex digits.
    for (int i = 0; i < 8; ++i) {
        auto name = Atomic::temporaryPath("/x/k.key");
        EXPECT_EQ(name.parent_path(), fs::path("/x"));
        auto leaf = name.filename().string();
        EXPECT_TRUE(leaf.size() == prefix.size() + 8 && leaf.starts_with(prefix) &&
                    leaf.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos)
            << leaf;
        drawn.insert(name);
    }
    // Asking for more than one distinct name among eight, and not for eight, keeps a chance repeat
    // from failing the test while a constant suffix still does.
    EXPECT_GT(drawn.size(), 1u);
}

TEST(Atomic, SyncFileFlushesFilesAndFoldersAndReportsAMissingOne) {
    TempDir dir;
    writeFile(dir / "f", "x");
    Atomic::syncFile(dir / "f");
    Atomic::syncDirectory(dir.path());
    EXPECT_TRUE(failedWith(test::thrown<FileSystemError>([&] { Atomic::syncFile(dir / "missing"); }), "open", ENOENT));
}

}  // namespace
}  // namespace ruvel
