#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "Archive/Archive.h"
#include "Archive/ArchiveFileSystem.h"
#include "Archive/FreedesktopTrash.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

const WallClock fixedNow = WallClock::fixed(*Timestamp::fromRFC3339("2025-03-14T09:30:05Z"));

class TrashTest : public ::testing::Test {
protected:
    test::TempDir temp;
    fs::path trashFolder = temp / "data" / "Trash";
    FreedesktopTrash trash{trashFolder, *TimeZone::named("Europe/Berlin"), fixedNow};

    fs::path recording(const std::string& leaf) {
        fs::path folder = temp / "Plaud/2025/03" / leaf;
        writeFile(folder / ".manifest.json", "{}");
        writeFile(folder / "audio.mp3", "sound");
        return folder;
    }
};

TEST_F(TrashTest, SystemTrashMovesTheFolderUnderXdgDataHome) {
    fs::path folder = recording("2025-03-14_0930 Budget");
    Trash system = Trash::system(Environment{{"XDG_DATA_HOME", (temp / "data").string()}});
    Archive::trash(LocalRecording{folder, Manifest{}, false}, system);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(readFile(trashFolder / "files/2025-03-14_0930 Budget/audio.mp3"), "sound");
    std::string info = readFile(trashFolder / "info/2025-03-14_0930 Budget.trashinfo");
    std::string path = (temp / "Plaud/2025/03/2025-03-14_0930%20Budget").string();
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")), "[Trash Info]\nPath=" + path + "\n");
}

TEST_F(TrashTest, InfoFileIsWrittenWithLocalDateAndEscapedPath) {
    fs::path folder = recording("Caf\xC3\xA9 #1");
    fs::path moved = trash.move(folder);
    EXPECT_EQ(moved, trashFolder / "files" / "Caf\xC3\xA9 #1");
    EXPECT_EQ(readFile(trashFolder / "info" / "Caf\xC3\xA9 #1.trashinfo"),
              "[Trash Info]\nPath=" + (temp / "Plaud/2025/03").string() +
                  "/Caf%C3%A9%20%231\nDeletionDate=2025-03-14T10:30:05\n");
    EXPECT_EQ(test::modeOf(trashFolder) & 0777, 0700u);
}

TEST_F(TrashTest, ACollisionGetsAUniqueName) {
    EXPECT_EQ(trash.move(recording("2025-03-14_0930")), trashFolder / "files/2025-03-14_0930");
    EXPECT_EQ(trash.move(recording("2025-03-14_0930")), trashFolder / "files/2025-03-14_0930.2");
    // An item in the trash without its info file also holds its name.
    fs::create_directories(trashFolder / "files/2025-03-14_0931");
    EXPECT_EQ(trash.move(recording("2025-03-14_0931")), trashFolder / "files/2025-03-14_0931.2");
    EXPECT_FALSE(fs::exists(trashFolder / "info/2025-03-14_0931.trashinfo"));
    EXPECT_TRUE(fs::exists(trashFolder / "info/2025-03-14_0931.2.trashinfo"));
}

TEST_F(TrashTest, ALongNameIsShortenedToFitItsInfoFile) {
    std::string leaf;
    for (int i = 0; i < 125; ++i) leaf += "\xC3\xA9";  // 250 bytes
    auto repeated = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\xC3\xA9";
        return text;
    };
    // ".trashinfo" leaves 245 bytes; the cut falls between characters.
    EXPECT_EQ(trash.move(recording(leaf)).filename().string(), repeated(122));
    EXPECT_EQ(trash.move(recording(leaf)).filename().string(), repeated(121) + ".2");
    EXPECT_TRUE(fs::exists(trashFolder / "info" / (repeated(121) + ".2.trashinfo")));
}

TEST_F(TrashTest, AFolderRemovedMeanwhileFailsWithItsErrorNumber) {
    Trash system = Trash::system(Environment{{"XDG_DATA_HOME", (temp / "data").string()}});
    try {
        Archive::trash(LocalRecording{temp / "gone", Manifest{}, false}, system);
        FAIL();
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error, ArchiveError::fileSystem(FileSystemError("trash", ENOENT)));
        EXPECT_EQ(error.description(), "trash failed: No such file or directory");
    }
}

TEST_F(TrashTest, ArchiveHandsTheFolderItselfAndWrapsOtherFailures) {
    fs::path handed;
    Trash recorder([&](const fs::path& item) { handed = item; });
    fs::path folder = recording("2025-03-14_0930");
    Archive::trash(LocalRecording{folder, Manifest{}, false}, recorder);
    EXPECT_EQ(handed, folder);

    Trash failing([](const fs::path&) { throw std::runtime_error("no trash here"); });
    try {
        Archive::trash(LocalRecording{folder, Manifest{}, false}, failing);
        FAIL();
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error, ArchiveError::io("trash failed"));
    }
}

TEST_F(TrashTest, AnUnwritableTrashLeavesTheItemInPlace) {
    fs::path shared = temp / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    bool refused = test::runUnprivileged([&] {
        FreedesktopTrash own(shared / "Trash", TimeZone::utc(), fixedNow);
        writeFile(shared / "first/audio.mp3", "sound");
        own.move(shared / "first");
        writeFile(shared / "rec/audio.mp3", "sound");
        ::chmod((shared / "Trash/info").c_str(), 0500);
        try {
            own.move(shared / "rec");
        } catch (const FileSystemError& error) {
            return error.operation() == "trash" && error.code() == EACCES && fs::exists(shared / "rec/audio.mp3") &&
                   listNames(shared / "Trash/files") == std::vector<std::string>{"first"};
        }
        return false;
    });
    EXPECT_TRUE(refused);
}

TEST(TrashHome, FollowsTheBaseDirectoryRules) {
    struct Case {
        Environment variables;
        const char* expected;
    };
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/Trash"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/Trash"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/Trash"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/Trash"},
    };
    for (const auto& c : cases) EXPECT_EQ(homeTrashFolder(c.variables), c.expected);
}

}  // namespace
}  // namespace ruvel
