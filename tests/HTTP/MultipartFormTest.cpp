/*
 * Checks the exact bytes a multipart form writes, what it reports when a source or the output
 * cannot be opened, and the shape of generated UUID strings. The form tests use a short fixed
 * boundary, mostly "B", write to "body" in a fresh TempDir, then read that file back and compare
 * it with a literal. Failures are caught as FileSystemError and compared by operation and errno.
 * The large-file test measures peak resident memory around one write instead.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Base/FileSystemError.h"
#include "Base/UUID.h"
#include "HTTP/MultipartForm.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

std::string written(const MultipartForm& form, const TempDir& dir) {
    form.write(dir / "body");
    return readFile(dir / "body");
}

TEST(MultipartForm, LaysOutFieldsAndFilesByteForByte) {
    TempDir dir;
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "Og".
    writeFile(dir / "a.ogg", std::string("Og\0gS", 5));
    writeFile(dir / "empty.ogg", "");
    struct Case {
        const char* label;
        std::vector<MultipartForm::Part> parts;
        std::string expected;
    };
    // In a name or file name a quote, CR and LF become %22, %0D and %0A, while a percent sign
    // stays as it is; a field's value is written raw. An empty file still gets its headers, the
    // blank line and a closing CRLF.
    const Case cases[] = {
        {"no parts", {}, "--B--\r\n"},
        {"field",
         {MultipartForm::Field{"model_id", "scribe_v1"}},
         "--B\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v1\r\n--B--\r\n"},
        {"escaped name, value unchanged",
         {MultipartForm::Field{"a\"b\r\nc%", "say \"hi\"\r\nthere"}},
         "--B\r\nContent-Disposition: form-data; name=\"a%22b%0D%0Ac%\"\r\n\r\nsay \"hi\"\r\nthere\r\n--B--\r\n"},
        {"file then field",
         {MultipartForm::File{"file", "rec \"1\".ogg", "audio/ogg", dir / "a.ogg"}, MultipartForm::Field{"x", "y"}},
         "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"rec %221%22.ogg\"\r\n"
         "Content-Type: audio/ogg\r\n\r\n" +
             std::string("Og\0gS", 5) + "\r\n--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ny\r\n--B--\r\n"},
        {"empty file",
         {MultipartForm::File{"file", "e.ogg", "audio/ogg", dir / "empty.ogg"}},
         "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e.ogg\"\r\n"
         "Content-Type: audio/ogg\r\n\r\n\r\n--B--\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(MultipartForm(c.parts, "B"), dir), c.expected) << c.label;
    EXPECT_EQ(MultipartForm({}, "ruvel-X").contentType(), "multipart/form-data; boundary=ruvel-X");
}

TEST(MultipartForm, ReplacesAnExistingOutputFile) {
    TempDir dir;
    writeFile(dir / "body", std::string(1000, 'x'));
    // The new body is 7 bytes, so writing over the old 1000 without truncating would leave 993 x's
    // behind it.
    EXPECT_EQ(written(MultipartForm({}, "B"), dir), "--B--\r\n");
}

TEST(MultipartForm, MissingSourceFailsAfterTheEarlierPartsAndItsOwnHeader) {
    TempDir dir;
    MultipartForm form(
        {MultipartForm::Field{"a", "1"}, MultipartForm::File{"file", "f.ogg", "audio/ogg", dir / "missing.ogg"},
         MultipartForm::Field{"b", "2"}},
        "B");
    try {
        form.write(dir / "body");
        FAIL() << "expected a failure";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error, FileSystemError("open", ENOENT));
    }
    // The partial body stays on disk, without field "b" or the closing boundary, so a caller must
    // not use the file after a failure.
    EXPECT_EQ(readFile(dir / "body"),
              "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.ogg\"\r\n"
              "Content-Type: audio/ogg\r\n\r\n");
}

TEST(MultipartForm, OutputThatCannotBeCreatedIsACreateFailure) {
    TempDir dir;
    try {
        MultipartForm({}, "B").write(dir / "no-such-folder" / "body");
        FAIL() << "expected a failure";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error, FileSystemError("create", ENOENT));
        EXPECT_EQ(error.description(), "create failed: No such file or directory");
    }
}

// ru_maxrss is a high-water mark for the whole process, in KiB on Linux. It never falls, so two
// readings differ only by growth past the earlier peak.
long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A long recording is copied through in chunks, never held whole.
TEST(MultipartForm, LargeFilePartIsWrittenWithFlatMemory) {
    TempDir dir;
    constexpr off_t size = 200LL << 20;
    {
        std::FILE* source = std::fopen((dir / "big.ogg").c_str(), "wb");
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(source), size), 0);  // sparse: quick to make, read at full size
        std::fclose(source);
    }
    MultipartForm form({MultipartForm::File{"file", "big.ogg", "audio/ogg", dir / "big.ogg"}}, "B");
    long before = peakResidentKilobytes();
    form.write(dir / "body");
    long growth = peakResidentKilobytes() - before;
    // The limit is 16 MiB against a 200 MiB source, which leaves room for buffers but not for the
    // whole file.
    EXPECT_LT(growth, 16 * 1024) << "peak resident memory grew by " << growth << " KiB";
    EXPECT_GT(std::filesystem::file_size(dir / "body"), static_cast<std::uintmax_t>(size));
}

TEST(UUID, CanonicalUpperCaseVersionFour) {
    std::string a = randomUUIDString();
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23; index 14 opens
        // the third group and holds the version digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-') << a;
        } else {
            EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'A' && a[i] <= 'F')) << a;
        }
    }
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, randomUUIDString());
}

}  // namespace
}  // namespace ruvel
