/*
 * Builds folder trees on disk, scans them and compares the recordings, the broken folders and the
 * log lines with what the tree should give. The tests cover which paths count as recording
 * folders, why a manifest is refused, which of several folders keeps a shared id, and when audio
 * counts as missing. Broken folders and log lines are compared in path order. A log capture has to
 * be in place before the scan whose lines it checks.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <system_error>

#include "ArchiveFixture.h"
#include "Files/FileDescriptor.h"
#include "Support/LogCapture.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::manifestFor;
using test::writeFile;

class ArchiveScanTest : public ::testing::Test, public test::ArchiveFixture {};

TEST_F(ArchiveScanTest, MissingRootAndNonArchiveEntriesScanEmpty) {
    EXPECT_EQ(archive.scan(), ArchiveScan{});
    writeFile(root / "notes.txt", "x");
    writeFile(root / "2025" / "03" / "file", "x");
    // These paths depart from year/month/folder at one level: a leading dot, three or five year
    // digits, digits that aren't ASCII, a one-digit month. None holds a manifest, so entering one
    // would show up in broken.
    emptyFolder(".hidden/03/2025-03-14_0930");
    emptyFolder("202/03/2025-03-14_0930");
    emptyFolder("20255/03/2025-03-14_0930");
    emptyFolder("\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA5/03/2025-03-14_0930");  // Arabic-Indic digits
    emptyFolder("2025/3/2025-03-14_0930");
    emptyFolder("2025/.03/2025-03-14_0930");
    emptyFolder("2025/03/.2025-03-14_0930");
    // The link's name is a valid year and its target has a month with a folder in it, so a scan
    // that followed the link would report that folder as broken.
    fs::create_directory_symlink(root / "202", root / "2024");
    ArchiveScan scan = archive.scan();
    EXPECT_TRUE(scan.recordings.empty());
    EXPECT_TRUE(scan.broken.empty());
}

TEST_F(ArchiveScanTest, BrokenFoldersAreListedWithTheirReason) {
    struct Case {
        const char* leaf;
        std::optional<std::string> manifest;  // absent: no file at all
        const char* reason;
    };
    std::string good = manifestFor("x").encoded();
    std::string schema1 = good;
    // The searched text is 19 characters long, the count replaced. If the encoder wrote it
    // differently, find() would return npos and replace() would throw rather than leave the
    // manifest unchanged.
    schema1.replace(schema1.find("\"schema_version\": 2"), 19, "\"schema_version\": 1");
    std::string schema3 = good;
    schema3.replace(schema3.find("\"schema_version\": 2"), 19, "\"schema_version\": 3");
    // The leaves rise from 0901 to 0907, because scan.broken is compared with them in order.
    const Case cases[] = {
        {"2025-03-14_0901", std::nullopt, "no manifest"},
        {"2025-03-14_0902", "", "unparsable manifest: truncated"},
        {"2025-03-14_0903", good.substr(0, good.size() / 2), "unparsable manifest: syntax error"},
        {"2025-03-14_0904", "{\"schema_version\": 2}", "unparsable manifest: unexpected data"},
        {"2025-03-14_0905", "[]", "unparsable manifest: unexpected data"},
        {"2025-03-14_0906", schema1, "unsupported manifest schema_version 1"},
        {"2025-03-14_0907", schema3, "unsupported manifest schema_version 3"},
    };
    std::vector<fs::path> expected;
    for (const auto& c : cases) {
        std::string relative = std::string("2025/03/") + c.leaf;
        expected.push_back(c.manifest ? folderWithText(relative, *c.manifest) : emptyFolder(relative));
    }
    test::LogCapture log;
    ArchiveScan scan = archive.scan();
    EXPECT_TRUE(scan.recordings.empty());
    EXPECT_EQ(scan.broken, expected);
    EXPECT_EQ(scan.foldersScanned(), std::size(cases));

    auto records = log.sink().records();
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].category, "archive");
        EXPECT_EQ(records[i].level, LogLevel::error);
        EXPECT_EQ(records[i].format, "folder without a valid manifest (%s); its recording will be downloaded again");
        ASSERT_EQ(records[i].args.size(), 1u);
        // The reason is kept as an argument of the record, while the rendered text checked next
        // masks it.
        EXPECT_EQ(std::get<std::string>(records[i].args[0]), cases[i].reason);
        EXPECT_EQ(records[i].text,
                  "folder without a valid manifest (<private>); its recording will be downloaded again");
    }
}

TEST_F(ArchiveScanTest, TheFirstFolderByPathWinsADuplicateId) {
    // A name sorts before its longer form, so _0930 comes ahead of _0930-2, and 2026 comes last.
    fs::path first = folderWith("2025/03/2025-03-14_0930", manifestFor("dup"));
    folderWith("2025/03/2025-03-14_0930-2", manifestFor("dup"));
    folderWith("2026/01/2026-01-01_0000", manifestFor("dup"));
    folderWith("2025/03/2025-03-14_0931", manifestFor("other"));
    test::LogCapture log;
    ArchiveScan scan = archive.scan();
    ASSERT_EQ(scan.recordings.size(), 2u);
    EXPECT_EQ(scan.recordings.at("dup").dir, first);
    // Four folders were laid out, but the two ignored duplicates aren't counted.
    EXPECT_EQ(scan.foldersScanned(), 2u);
    EXPECT_EQ(log.lines("archive"),
              (std::vector<std::string>{"two folders claim recording dup; ignoring the duplicate",
                                        "two folders claim recording dup; ignoring the duplicate"}));
}

TEST_F(ArchiveScanTest, FilesMissingWhenTheAudioIsNotOfItsRecordedSize) {
    struct Case {
        const char* id;
        std::optional<int> bytesOnDisk;  // absent: no file
        bool folderInPlaceOfFile;
        bool hasAudioEntry;
        bool filesMissing;
    };
    // The audio entry records 10 bytes: 11 and 9 both count as missing, and so does a folder of
    // that name. Without an audio entry there is nothing to miss.
    const Case cases[] = {
        {"exact", 10, false, true, false},          {"one-more", 11, false, true, true},
        {"one-less", 9, false, true, true},         {"absent", std::nullopt, false, true, true},
        {"folder", std::nullopt, true, true, true}, {"no-entry", std::nullopt, false, false, false},
    };
    int minute = 0;
    for (const auto& c : cases) {
        Manifest m = manifestFor(c.id);
        if (c.hasAudioEntry) m.audio = AudioEntry{"audio.mp3", 10, std::nullopt, "h"};
        fs::path folder = folderWith("2025/03/2025-03-14_09" + std::to_string(10 + minute++), m);
        if (c.bytesOnDisk) writeFile(folder / "audio.mp3", std::string(std::size_t(*c.bytesOnDisk), 'a'));
        if (c.folderInPlaceOfFile) fs::create_directory(folder / "audio.mp3");
    }
    ArchiveScan scan = archive.scan();
    for (const auto& c : cases) EXPECT_EQ(scan.recordings.at(c.id).filesMissing, c.filesMissing) << c.id;
}

// Enough folders for the reading to be shared among threads: the result and
// the log lines are those of reading the folders one by one in path order.
TEST_F(ArchiveScanTest, AScanOnSeveralThreadsKeepsPathOrder) {
    struct Folder {
        std::optional<Manifest> manifest;  // absent: broken
        bool audioOfItsSize = false;
    };
    std::map<fs::path, Folder> layout;  // in path order
    for (int i = 0; i < 150; ++i) {
        char leaf[32];
        // The month cycles through 01 to 03, so folders are created in another order than their
        // paths sort: number 3 goes to month 01 after number 2 went to month 03.
        std::snprintf(leaf, sizeof leaf, "2025/%02d/2025-%02d-14_%04d", 1 + i % 3, 1 + i % 3, i);
        if (i % 7 == 3) {
            layout.emplace(emptyFolder(leaf), Folder{});
            continue;
        }
        // Every fifth folder repeats the id of the folder two before it.
        Manifest m = manifestFor("rec-" + std::to_string(i % 5 == 4 ? i - 2 : i));
        m.audio = AudioEntry{"audio-" + std::to_string(i) + ".mp3", 4, std::nullopt, "h"};
        const fs::path folder = folderWith(leaf, m);
        // The manifest records 4 bytes, so the 3 written for odd numbers must be reported as
        // missing files.
        writeFile(folder / m.audio->file.str(), i % 2 == 0 ? "abcd" : "abc");
        layout.emplace(folder, Folder{std::move(m), i % 2 == 0});
    }
    ArchiveScan expected;
    std::vector<std::string> duplicates;
    // emplace keeps the entry already there, so the first folder in path order wins whatever the
    // order of creation. Folders 2 and 4 share the id rec-2; 4 lies in month 02 and 2 in month 03,
    // so 4 is kept and 2 is logged as the duplicate.
    for (const auto& [folder, content] : layout) {
        if (!content.manifest) {
            expected.broken.push_back(folder);
        } else if (!expected.recordings
                        .emplace(content.manifest->id,
                                 LocalRecording{folder, *content.manifest, !content.audioOfItsSize})
                        .second) {
            duplicates.push_back("two folders claim recording " + std::string(content.manifest->id) +
                                 "; ignoring the duplicate");
        }
    }

    test::LogCapture log;
    const ArchiveScan scan = archive.scan();
    EXPECT_EQ(scan, expected);
    std::vector<std::string> lines = log.lines("archive");
    // The broken folders are logged too; rfind at position 0 tests for the prefix, which leaves
    // just the duplicate lines.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind("two folders", 0) != 0; }),
                lines.end());
    EXPECT_EQ(lines, duplicates);
}

TEST_F(ArchiveScanTest, FileHasSizeFollowsLinksToRegularFiles) {
    writeFile(temp / "a", "12345");
    fs::create_symlink(temp / "a", temp / "link");
    EXPECT_TRUE(Archive::fileHasSize(temp / "a", 5));
    EXPECT_TRUE(Archive::fileHasSize(temp / "link", 5));
    EXPECT_FALSE(Archive::fileHasSize(temp / "a", 4));
    // A missing file and a folder are refused even for size 0, so an absent file isn't taken for
    // an empty one.
    EXPECT_FALSE(Archive::fileHasSize(temp / "missing", 0));
    EXPECT_FALSE(Archive::fileHasSize(temp.path(), 0));
}

TEST_F(ArchiveScanTest, AnUnreadableMonthFolderFailsTheWholeScan) {
    // A sound recording in another month shows that the scan throws instead of returning what it
    // could read.
    folderWith("2025/03/2025-03-14_0930", manifestFor("ok"));
    fs::path month = emptyFolder("2025/04");
    ::chmod(root.c_str(), 0755);
    ::chmod(month.c_str(), 0);
    // A superuser reads past mode 0, so the scan has to run without privileges; mode 0755 on the
    // archive root lets it get as far as the month folder. A scan that succeeds falls through to
    // false.
    bool failedAsExpected = test::runUnprivileged([&] {
        try {
            archive.scan();
        } catch (const ArchiveError& error) {
            return error.description() == "readdir failed: Permission denied";
        }
        return false;
    });
    EXPECT_TRUE(failedAsExpected);
}

TEST_F(ArchiveScanTest, ReadManifestReportsUnreadableFiles) {
    fs::path folder = emptyFolder("2025/03/2025-03-14_0930");
    // A directory under the manifest's name can be opened but not read, which gives the EISDIR
    // expected below.
    fs::create_directory(folder / ".manifest.json");
    try {
        Archive::readManifest(folder);
        FAIL();
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error, ArchiveError::fileSystem(FileSystemError("read", EISDIR)));
    }
    EXPECT_THROW(Archive::readManifest(temp / "nothing"), ArchiveError);
}

// Outside data: a FIFO must not block the scan, a device or a huge file must
// not be read into memory. Each is a broken folder, and the scan goes on.
TEST_F(ArchiveScanTest, ManifestsThatAreNotSmallRegularFilesAreBroken) {
    const fs::path fifo = emptyFolder("2025/03/2025-03-14_0901") / ".manifest.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", emptyFolder("2025/03/2025-03-14_0902") / ".manifest.json");
    const fs::path huge = emptyFolder("2025/03/2025-03-14_0903") / ".manifest.json";
    writeFile(huge, "");
    // Growing the file sets its length without writing the bytes; one byte over the limit is
    // enough to be refused.
    fs::resize_file(huge, Manifest::maxFileBytes + 1);
    writeFile(temp / "elsewhere.json", manifestFor("linked").encoded());
    fs::create_symlink(temp / "elsewhere.json", emptyFolder("2025/03/2025-03-14_0904") / ".manifest.json");

    test::LogCapture log;
    // The scan runs on its own thread so that a wait on the FIFO ends in a failure after 20
    // seconds, not a hang. The future from std::async waits for the scan when destroyed, so a
    // blocked reader has to be freed before the test returns; a non-blocking open of the writing
    // end does that and can't itself wait.
    auto scanning = std::async(std::launch::async, [&] { return archive.scan(); });
    if (scanning.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let a reader blocked on the FIFO go before failing.
        FileDescriptor writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        FAIL() << "the scan waits on a FIFO";
    }
    const ArchiveScan scan = scanning.get();
    EXPECT_EQ(scan.broken,
              (std::vector<fs::path>{fifo.parent_path(), root / "2025/03/2025-03-14_0902", huge.parent_path()}));
    EXPECT_EQ(scan.recordings.count("linked"), 1u) << "a link to a regular file is followed";

    std::vector<std::string> reasons;
    for (const auto& record : log.sink().records()) reasons.push_back(std::get<std::string>(record.args.at(0)));
    // The FIFO and the device give EINVAL, the oversized file EFBIG. The linked manifest logs
    // nothing, so four folders yield three reasons.
    const std::string invalid = "read failed: " + systemMessage(EINVAL);
    EXPECT_EQ(reasons, (std::vector<std::string>{invalid, invalid, "read failed: " + systemMessage(EFBIG)}));
}

TEST(ArchiveError, WrapKeepsNumbersAndNames) {
    // A system_error takes the operation given here along with the text of its error number, while
    // a FileSystemError keeps its own operation, rename rather than write. The runtime_error loses
    // its text and leaves just the failed operation; an ArchiveError passes through unchanged.
    EXPECT_EQ(ArchiveError::wrap(std::system_error(ENOENT, std::generic_category()), "open").description(),
              "open failed: No such file or directory");
    EXPECT_EQ(ArchiveError::wrap(FileSystemError("rename", EACCES), "write").description(),
              "rename failed: Permission denied");
    EXPECT_EQ(ArchiveError::wrap(std::runtime_error("encoding"), "write"), ArchiveError::io("write failed"));
    EXPECT_EQ(ArchiveError::wrap(ArchiveError::missingManifest(), "read"), ArchiveError::missingManifest());
    EXPECT_EQ(ArchiveError::unsupportedSchema(3).description(), "unsupported manifest schema_version 3");
}

}  // namespace
}  // namespace ruvel
