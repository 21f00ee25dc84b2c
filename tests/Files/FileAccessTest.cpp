/*
 * Covers three ways of looking at files: readWholeFile copies one into a string, MappedFile shows
 * its bytes through a mapping, and isRegularFile, free or as a member of FolderFiles, tells
 * whether a name leads to a regular file. The two readers throw a FileSystemError with step and
 * errno, whereas the checks answer false for whatever is missing or of another kind. Folders,
 * FIFOs and links are made for real, so an open that waited for a FIFO's writer would hang the
 * test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "Base/FileSystemError.h"
#include "Files/FileAccess.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// Only regular files are read, never past the bound, and nothing waits.
TEST(ReadWholeFile, ReadsOnlySmallRegularFiles) {
    test::TempDir dir;
    test::writeFile(dir / "small", "twelve bytes");
    // One byte more than the bound of 12 used below, while "small" fills that bound exactly and
    // still passes.
    test::writeFile(dir / "large", std::string(13, 'x'));
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "endless");
    fs::create_symlink(dir / "small", dir / "link");

    EXPECT_EQ(readWholeFile(dir / "small", 12), "twelve bytes");
    EXPECT_EQ(readWholeFile(dir / "link", 12), "twelve bytes");
    // The bound may be left out, as here.
    EXPECT_EQ(readWholeFile(dir / "small"), "twelve bytes");
    struct Case {
        const char* name;
        FileSystemError error;
    };
    // A missing file fails at open. The others are turned down at the read step: EFBIG for size,
    // EISDIR for a folder and EINVAL for a FIFO or device. The link to /dev/zero would otherwise
    // deliver bytes without end.
    const Case cases[] = {
        {"missing", FileSystemError("open", ENOENT)}, {"large", FileSystemError("read", EFBIG)},
        {"folder", FileSystemError("read", EISDIR)},  {"fifo", FileSystemError("read", EINVAL)},
        {"endless", FileSystemError("read", EINVAL)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::thrown<FileSystemError>([&] { readWholeFile(dir / c.name, 12); }), c.error) << c.name;
    }
}

// A mapping shows the file's bytes; only regular files are mapped, and nothing waits.
TEST(MappedFile, MapsOnlyRegularFiles) {
    test::TempDir dir;
    test::writeFile(dir / "small", "twelve bytes");
    test::writeFile(dir / "empty", "");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const MappedFile small(dir / "small");
    EXPECT_EQ(std::string(small.bytes().begin(), small.bytes().end()), "twelve bytes");
    // mmap refuses a length of zero, so an empty file needs handling of its own; it has to come
    // out as an empty range and not as an error.
    EXPECT_TRUE(MappedFile(dir / "empty").bytes().empty());
    const std::pair<const char*, FileSystemError> cases[] = {
        {"missing", FileSystemError("open", ENOENT)},
        {"folder", FileSystemError("read", EISDIR)},
        {"fifo", FileSystemError("read", EINVAL)},
    };
    for (const auto& c : cases) {
        // The constructor does the opening and mapping, so the error comes from there and no
        // object exists afterwards.
        EXPECT_EQ(test::thrown<FileSystemError>([&] { MappedFile mapped(dir / c.first); }), c.second) << c.first;
    }
}

}  // namespace
}  // namespace ruvel

namespace ruvel {
namespace {

// Puts the same question to FolderFiles and to the free function, which must agree on each name.
TEST(RegularFiles, OnlyRegularFilesLinksFollowed) {
    test::TempDir temp;
    const auto folder = temp / "folder";
    test::writeFile(folder / "file", "x");
    std::filesystem::create_directory(folder / "sub");
    // The target "file" is relative and resolves against the folder that holds the link, not the
    // working directory.
    std::filesystem::create_symlink("file", folder / "link");
    std::filesystem::create_symlink("missing", folder / "dangling");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const FolderFiles files(folder);
    // A folder that does not exist can still be given to the constructor; it answers false for
    // each name instead of throwing.
    const FolderFiles none(temp / "absent");
    for (const auto& [name, regular] : std::vector<std::pair<std::string, bool>>{
             {"file", true}, {"link", true}, {"sub", false}, {"dangling", false}, {"fifo", false}, {"gone", false}}) {
        EXPECT_EQ(files.isRegularFile(name), regular) << name;
        EXPECT_EQ(isRegularFile(folder / name), regular) << name;
        EXPECT_FALSE(none.isRegularFile(name)) << name;
    }
}

TEST(RegularFiles, InSubfoldersThroughTheirNames) {
    test::TempDir temp;
    const auto folder = temp / "month";
    test::writeFile(folder / "one" / "file", "x");
    std::filesystem::create_directory(folder / "empty");
    // A link to a subfolder serves as a subfolder too, so "linked" must lead to the same file as
    // "one".
    std::filesystem::create_symlink("one", folder / "linked");
    test::writeFile(folder / "plain", "not a folder");
    const FolderFiles files(folder);
    struct Row {
        const char* subfolder;
        const char* name;
        bool regular;
    };
    // An empty subfolder means the folder itself, which is how "plain" is found. Used as a
    // subfolder, "plain" is a regular file that nothing can lie beneath, so the answer is false,
    // as it is for the missing folder "gone".
    const Row rows[] = {
        {"one", "file", true},    {"linked", "file", true}, {"empty", "file", false},  {"gone", "file", false},
        {"plain", "file", false}, {"", "plain", true},      {"one", "missing", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(files.isRegularFile(row.name, row.subfolder), row.regular) << row.subfolder << "/" << row.name;
    }
}

}  // namespace
}  // namespace ruvel
