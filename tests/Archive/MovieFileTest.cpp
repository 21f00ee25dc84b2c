/*
 * Checks how something is judged to be a movie, first from a name and its leading bytes, then from
 * a file on disk and its recorded size. Both tests walk a table of cases, and the second builds
 * every case anew at one path in a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "Archive/MovieFile.h"
#include "Support/TranscriptArchive.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

using test::movieStart;
const std::string script = "#!/bin/sh\nxdg-open https://example.com\n";

TEST(MovieFile, OnlyTheMovieExtensionWithAMediaBoxAtTheStartIsAMovie) {
    struct Case {
        const char* name;
        std::string head;
        bool movie;
    };
    // The head is a box: a four-byte big-endian length, then a four-letter type, so
    // \0\0\x0c\x20moov is a moov box of 0x0c20 = 3104 bytes. The explicit length 8 keeps the zero
    // bytes, at which a C string would end. "\x08" stands apart from "free" because the f would be
    // read as one more hex digit.
    const Case cases[] = {
        {"video.mov", movieStart, true},
        {"video.mov", std::string("\0\0\0\x08wide", 8), true},
        {"video.mov", std::string("\0\0\x0c\x20moov", 8), true},
        {"clip.mov", std::string("\0\0\0\x08" "free", 8), true},
        {"clip.mov", std::string("\0\0\0\x08" "skip", 8), true},
        {"clip.mov", std::string("\0\0\0\x08mdat", 8), true},
        {"video.mov", script, false},
        {"video.mov", std::string(16, '\0'), false},
        {"video.mov", movieStart.substr(0, 7), false},
        {"video.mov", "", false},
        {"evil.desktop", movieStart, false},
        {"run.sh", movieStart, false},
        {"video.mov.desktop", movieStart, false},
        {"video.MOV", movieStart, false},
        {".mov", movieStart, false},
        {"videomov", movieStart, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MovieFile::isMovie(c.name, c.head), c.movie) << c.name << " starting " << c.head.substr(4, 4);
    }
}

// The file as the page reads it: only a regular file of the recorded size,
// never through a link, and never waiting on what is not a file.
TEST(MovieFile, OnlyARegularFileOfItsRecordedSizeIsReadAsAMovie) {
    test::TempDir temp;
    const fs::path movie = temp / "elsewhere.mov";
    test::writeFile(movie, movieStart);
    const std::uint64_t size = movieStart.size();
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::uint64_t bytes;
        bool movie;
    };
    // The script comes with its true size and the link with the size of its target, so neither can
    // be refused for its size. Opening a FIFO for reading blocks until a writer comes, so a plain
    // open would hang here.
    const Case cases[] = {
        {"the recorder's movie", [](const fs::path& file) { test::writeFile(file, movieStart); }, size, true},
        {"another size than recorded", [](const fs::path& file) { test::writeFile(file, movieStart); }, size + 1,
         false},
        {"a script", [](const fs::path& file) { test::writeFile(file, script); }, script.size(), false},
        {"a link to a movie", [&](const fs::path& file) { fs::create_symlink(movie, file); }, size, false},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }, 0, false},
        {"a FIFO without a writer", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 0,
         false},
        {"nothing", [](const fs::path&) {}, size, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = temp / "video.mov";
        // This deletes a link itself and not its target, so elsewhere.mov outlives the link case.
        fs::remove_all(file);
        c.make(file);
        EXPECT_EQ(MovieFile::isMovieFile(file, c.bytes), c.movie);
    }
}

}  // namespace
}  // namespace ruvel
