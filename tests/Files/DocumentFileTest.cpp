/*
 * Checks that readDocument returns the content of a regular file no larger than a given bound, and
 * refuses anything else with a FileSystemError naming the step and errno. readDocumentIfPresent is
 * run over the same cases and differs in one point: a file that is absent gives nullopt instead of
 * an error. Symbolic links are followed, so a link is judged by what it leads to.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "Base/FileSystemError.h"
#include "Files/DocumentFile.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// Gives the error readDocument threw, or nullopt when it returned, so a case can be compared with
// its expected error in one step.
std::optional<FileSystemError> failure(const fs::path& file, std::size_t maxBytes) {
    return test::thrown<FileSystemError>([&] { readDocument(file, maxBytes); });
}

TEST(DocumentFile, ReadsRegularFilesWithinTheBound) {
    test::TempDir temp;
    test::writeFile(temp / "doc", "12345");
    // The bound is inclusive: five bytes pass a bound of 5, and an empty file passes a bound of 0.
    EXPECT_EQ(readDocument(temp / "doc", 5), "12345");
    test::writeFile(temp / "empty", "");
    EXPECT_EQ(readDocument(temp / "empty", 0), "");
    fs::create_symlink(temp / "doc", temp / "link");
    EXPECT_EQ(readDocument(temp / "link", 100), "12345");
    EXPECT_EQ(readDocumentIfPresent(temp / "link", 5), "12345");
}

TEST(DocumentFile, RefusesWhatIsNoBoundedRegularFile) {
    test::TempDir temp;
    test::writeFile(temp / "doc", "123456");
    fs::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", temp / "zero");
    fs::create_symlink(temp / "missing", temp / "dangling");
    // Sparse: the size alone refuses it, nothing is read.
    { std::ofstream(temp / "huge"); }
    // One tebibyte against a bound of 1 << 30; a reader that reserved memory by file size before
    // checking would be caught here.
    fs::resize_file(temp / "huge", std::uintmax_t(1) << 40);

    struct Case {
        const char* name;
        std::size_t maxBytes;
        FileSystemError error;
    };
    // A folder, a FIFO and a device are turned down at the open step with EINVAL, before the bound
    // matters. A dangling link counts as absent, with the same ENOENT as a missing name.
    const Case cases[] = {
        {"doc", 5, FileSystemError("read", EFBIG)},
        {"huge", std::size_t(1) << 30, FileSystemError("read", EFBIG)},
        {"folder", 100, FileSystemError("open", EINVAL)},
        {"fifo", 100, FileSystemError("open", EINVAL)},
        {"zero", 100, FileSystemError("open", EINVAL)},
        {"dangling", 100, FileSystemError("open", ENOENT)},
        {"missing", 100, FileSystemError("open", ENOENT)},
    };
    const auto began = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        EXPECT_EQ(failure(temp / c.name, c.maxBytes), c.error) << c.name;
        // Where the file may be absent, absence alone is no failure.
        const bool absent = c.error.code() == ENOENT;
        // The inner expectation is reached only when the call returns, so it checks the nullopt of
        // absent files, while a throw passes it by and is compared below.
        const auto ifPresent = test::thrown<FileSystemError>(
            [&] { EXPECT_EQ(readDocumentIfPresent(temp / c.name, c.maxBytes), std::nullopt) << c.name; });
        EXPECT_EQ(ifPresent, absent ? std::nullopt : std::optional(c.error)) << c.name;
    }
    // The FIFO without a writer did not block.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST(DocumentFile, UnreadableFileFailsToOpen) {
    test::TempDir temp;
    test::writeFile(temp / "secret", "x");
    // Write permission alone leaves the owner unable to read. Root would read the file regardless,
    // hence the unprivileged run.
    fs::permissions(temp / "secret", fs::perms::owner_write);
    EXPECT_TRUE(
        test::runUnprivileged([&] { return failure(temp / "secret", 100) == FileSystemError("open", EACCES); }));
}

}  // namespace
}  // namespace ruvel
