/*
 * Moves recording folders into a freedesktop.org trash and reads the result back from a real file
 * system in a temporary directory. The tests build a recording, hand it to the trash directly or
 * through Archive::trash, and then compare the item under "files" with its record under "info".
 * Clock and time zone are fixed in the fixture, so that a deletion date can be compared to the
 * second. Two tests run their body apart, one without privileges and one with its own mounts, and
 * report back through a single bool.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/ArchiveFileSystem.h"
#include "Archive/FreedesktopTrash.h"
#include "Support/FolderNames.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Berlin is one hour ahead of UTC on this day, before summer time starts, so an info file must say
// 10:30:05.
const WallClock fixedNow = WallClock::fixed(*Timestamp::fromRFC3339("2025-03-14T09:30:05Z"));

class TrashTest : public ::testing::Test {
protected:
    test::TempDir temp;
    // The members are initialised in this order and each uses the one before it, so the order must
    // stay.
    fs::path trashFolder = temp / "data" / "Trash";
    FreedesktopTrash trash{trashFolder, *TimeZone::named("Europe/Berlin"), fixedNow};

    // Builds a recording folder in the archive and returns its path. Once the folder has been
    // moved to the trash, a second call with the same leaf builds it again at the same place,
    // which is how the tests get two items of one name.
    fs::path recording(const std::string& leaf) {
        fs::path folder = temp / "Plaud/2025/03" / leaf;
        writeFile(folder / ".manifest.json", "{}");
        writeFile(folder / "audio.mp3", "sound");
        return folder;
    }
};

TEST_F(TrashTest, SystemTrashMovesTheFolderUnderXdgDataHome) {
    fs::path folder = recording("2025-03-14_0930 Budget");
    // With XDG_DATA_HOME at temp/data the system trash is the same folder as trashFolder, so
    // nothing touches the trash of the user who runs the tests.
    Trash system = Trash::system(Environment{{"XDG_DATA_HOME", (temp / "data").string()}});
    Archive::trash(LocalRecording{folder, Manifest{}, false}, system);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(readFile(trashFolder / "files/2025-03-14_0930 Budget/audio.mp3"), "sound");
    std::string info = readFile(trashFolder / "info/2025-03-14_0930 Budget.trashinfo");
    // The leaf is escaped here by hand, while the temporary path goes in as it stands and so must
    // hold no character that needs escaping.
    std::string path = (temp / "Plaud/2025/03/2025-03-14_0930%20Budget").string();
    // The comparison stops before the date, because this trash was not given the fixed clock.
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")), "[Trash Info]\nPath=" + path + "\n");
}

TEST_F(TrashTest, InfoFileIsWrittenWithLocalDateAndEscapedPath) {
    fs::path folder = recording("Caf\xC3\xA9 #1");
    fs::path moved = trash.move(folder);
    // The item keeps its name byte for byte; the escaping concerns the Path line alone.
    EXPECT_EQ(moved, trashFolder / "files" / "Caf\xC3\xA9 #1");
    // Each byte is escaped on its own: the two bytes of "é" become %C3%A9, the space %20 and "#"
    // %23, while the slashes stay.
    EXPECT_EQ(readFile(trashFolder / "info" / "Caf\xC3\xA9 #1.trashinfo"),
              "[Trash Info]\nPath=" + (temp / "Plaud/2025/03").string() +
                  "/Caf%C3%A9%20%231\nDeletionDate=2025-03-14T10:30:05\n");
    EXPECT_EQ(test::modeOf(trashFolder) & 0777, 0700u);
}

// The value of an info file's Path key; empty without one.
std::string pathValue(const std::string& info) {
    // The leading newline ties the key to the start of a line. In "[Trash Info]\nPath=/a\n" it is
    // found at 12, the value starts at 18 and "/a" comes back.
    const std::string key = "\nPath=";
    const std::size_t start = info.find(key);
    if (start == std::string::npos) return {};
    const std::size_t from = start + key.size();
    // Without a closing newline the count becomes very large, and substr then stops at the end of
    // the text.
    return info.substr(from, info.find('\n', from) - from);
}

// A recording under any folder name goes to the trash with its path escaped
// as in an address (no space, "#", "?" or letter beyond ASCII left as it is),
// from which a restore puts it back where it was: the archive's names, and
// one renamed by hand on a system with another encoding, whose "é" is the
// Latin-1 byte 0xE9, which is no UTF-8.
TEST_F(TrashTest, EveryFolderNameIsRecordedSoThatARestoreFindsItsPlace) {
    std::vector<test::FolderName> names = test::folderNames;
    names.push_back({"a Latin-1 byte", "2025-03-14_0930 Caf\xE9"});
    for (const test::FolderName& name : names) {
        SCOPED_TRACE(name.kind);
        const fs::path folder = recording(name.name);
        const fs::path moved = trash.move(folder);
        EXPECT_EQ(moved, trashFolder / "files" / name.name);
        const std::string path = pathValue(readFile(trashFolder / "info" / (name.name + ".trashinfo")));
        // Beyond letters, digits and "-._~" the set holds "/" between folders and "%" for the
        // escapes.
        EXPECT_EQ(path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%"),
                  std::string::npos)
            << path;
        const std::optional<std::string> decoded = test::percentDecoded(path);
        ASSERT_TRUE(decoded) << path;
        const fs::path restored = *decoded;
        // The path is asserted before the rename, so that a wrongly decoded one cannot move the
        // folder somewhere else.
        ASSERT_EQ(restored, folder);
        fs::rename(moved, restored);
        EXPECT_EQ(readFile(restored / "audio.mp3"), "sound");
    }
}

TEST_F(TrashTest, ACollisionGetsAUniqueName) {
    EXPECT_EQ(trash.move(recording("2025-03-14_0930")), trashFolder / "files/2025-03-14_0930");
    // The first item still holds the plain name, so the second is numbered from 2.
    EXPECT_EQ(trash.move(recording("2025-03-14_0930")), trashFolder / "files/2025-03-14_0930.2");
    // An item in the trash without its info file also holds its name.
    fs::create_directories(trashFolder / "files/2025-03-14_0931");
    EXPECT_EQ(trash.move(recording("2025-03-14_0931")), trashFolder / "files/2025-03-14_0931.2");
    // An info file under the plain name would pair with the item that was there before and give it
    // a wrong origin.
    EXPECT_FALSE(fs::exists(trashFolder / "info/2025-03-14_0931.trashinfo"));
    EXPECT_TRUE(fs::exists(trashFolder / "info/2025-03-14_0931.2.trashinfo"));
}

// The leaf's 250 bytes fit a file name of at most 255, but with the ten bytes of ".trashinfo" they
// would come to 260.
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
    // The ".2" counts towards the limit too: it leaves 243 bytes, of which 121 characters take
    // 242.
    EXPECT_EQ(trash.move(recording(leaf)).filename().string(), repeated(121) + ".2");
    EXPECT_TRUE(fs::exists(trashFolder / "info" / (repeated(121) + ".2.trashinfo")));
}

TEST_F(TrashTest, AFolderRemovedMeanwhileFailsWithItsErrorNumber) {
    Trash system = Trash::system(Environment{{"XDG_DATA_HOME", (temp / "data").string()}});
    try {
        // The folder was never made, which looks to the trash the same as one removed just before
        // the move.
        Archive::trash(LocalRecording{temp / "gone", Manifest{}, false}, system);
        FAIL();
    } catch (const ArchiveError& error) {
        // A file system error keeps its operation and number on the way through Archive::trash,
        // unlike the other exceptions in the next test.
        EXPECT_EQ(error, ArchiveError::fileSystem(FileSystemError("trash", ENOENT)));
        EXPECT_EQ(error.description(), "trash failed: No such file or directory");
    }
}

TEST_F(TrashTest, ArchiveHandsTheFolderItselfAndWrapsOtherFailures) {
    fs::path handed;
    // The recorder moves nothing, so the folder is still in place for the second half of the test.
    Trash recorder([&](const fs::path& item) { handed = item; });
    fs::path folder = recording("2025-03-14_0930");
    Archive::trash(LocalRecording{folder, Manifest{}, false}, recorder);
    EXPECT_EQ(handed, folder);

    Trash failing([](const fs::path&) { throw std::runtime_error("no trash here"); });
    try {
        Archive::trash(LocalRecording{folder, Manifest{}, false}, failing);
        FAIL();
    } catch (const ArchiveError& error) {
        // The exception's own text, "no trash here", does not reach the caller.
        EXPECT_EQ(error, ArchiveError::io("trash failed"));
    }
}

TEST_F(TrashTest, AnUnwritableTrashLeavesTheItemInPlace) {
    fs::path shared = temp / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    // Root may write whatever the mode bits say, so the refusal can be seen only without
    // privileges. The shared folder gets its mode by chmod, since the umask would cut the mode
    // given at creation.
    bool refused = test::runUnprivileged([&] {
        FreedesktopTrash own(shared / "Trash", TimeZone::utc(), fixedNow);
        writeFile(shared / "first/audio.mp3", "sound");
        // This first move creates the trash folders, so that there is an info folder to lock.
        own.move(shared / "first");
        writeFile(shared / "rec/audio.mp3", "sound");
        ::chmod((shared / "Trash/info").c_str(), 0500);
        try {
            own.move(shared / "rec");
        } catch (const FileSystemError& error) {
            // The failed move must leave no trace: the recording is still whole in its place and
            // "files" lists the first item alone.
            return error.operation() == "trash" && error.code() == EACCES && fs::exists(shared / "rec/audio.mp3") &&
                   listNames(shared / "Trash/files") == std::vector<std::string>{"first"};
        }
        return false;
    });
    EXPECT_TRUE(refused);
}

TEST_F(TrashTest, AnArchiveReachedThroughALinkRecordsTheResolvedPath) {
    fs::path real = temp / "disk" / "Plaud";
    writeFile(real / "2025/03/2025-03-14_0930/audio.mp3", "sound");
    fs::create_directory_symlink(real, temp / "Plaud");
    fs::path moved = trash.move(temp / "Plaud/2025/03/2025-03-14_0930");
    EXPECT_EQ(moved, trashFolder / "files/2025-03-14_0930");
    std::string info = readFile(trashFolder / "info/2025-03-14_0930.trashinfo");
    // The record names the folder on the disk and not the way through the link, so it stays right
    // when the link is changed or removed.
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + (real / "2025/03/2025-03-14_0930").string() + "\n");
    EXPECT_TRUE(fs::is_symlink(temp / "Plaud")) << "the link itself stays";
}

// Runs `body` in a child with its own mount table, where `folder` is a fresh
// file system of its own: 1 when the body returned true, 0 when it did not,
// -1 when this machine lets no process make a mount table.
int withOwnFileSystem(const fs::path& folder, const std::function<bool()>& body) {
    // Output still buffered at the fork would be copied into the child and printed a second time
    // by its own flush.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Both ids must be read before unshare: in a new user namespace without a map they would
        // come back as the overflow id.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        // A user namespace grants the right to mount inside it; root may not need one.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            // The kernel refuses an unprivileged gid_map until setgroups is denied, so this write
            // comes first.
            writeFile("/proc/self/setgroups", "deny");
            // Maps one id, 0 inside to the caller's outside: for user 1000 the line is "0 1000 1".
            // From here on getuid() returns 0 in the child.
            writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(3);
        }
        // The mounts are made private first, or the new tmpfs could spread to the mount table of
        // the parent. Exit code 3 is kept for a machine that refuses the set-up.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("ruvel-test", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
            ::_exit(3);
        }
        bool ok = false;
        // An exception from the body must not unwind further, or the child would carry on with the
        // parent's tests.
        try {
            ok = body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        // _exit runs no destructors, so the child's copy of the fixture does not delete the
        // temporary folder under the parent; it flushes nothing either, hence the flush here.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as a failure and not as a reason to skip.
    if (!WIFEXITED(status)) return 0;
    if (WEXITSTATUS(status) == 3) return -1;
    return WEXITSTATUS(status) == 0 ? 1 : 0;
}

// ~/Plaud as a link to a folder on another file system: the folder goes to
// that file system's trash, not into a trash made inside the archive.
TEST_F(TrashTest, AnArchiveLinkedToAnotherFileSystemUsesThatFileSystemsTrash) {
    fs::path store = temp / "store";
    fs::create_directory(store);
    fs::create_directories(trashFolder.parent_path());
    // A failed EXPECT in the child would be unknown to the parent, so the body gathers its checks
    // in one bool and prints the details itself.
    const int result = withOwnFileSystem(store, [&] {
        writeFile(store / "Plaud/2025/03/2025-03-14_0930/audio.mp3", "sound");
        fs::create_directory_symlink(store / "Plaud", temp / "Plaud");
        const fs::path moved = trash.move(temp / "Plaud/2025/03/2025-03-14_0930");

        // The id is read inside the child, where it may be 0 through the map, because the trash
        // sees that same id.
        const fs::path mountTrash = store / (".Trash-" + std::to_string(::getuid()));
        const std::string info = readFile(mountTrash / "info/2025-03-14_0930.trashinfo");
        const std::string path = info.substr(0, info.find("DeletionDate="));
        // In the trash of a mounted file system Path is relative to the mount's top folder, so it
        // starts at "Plaud" and stays valid wherever the disk is mounted.
        const bool ok = moved == mountTrash / "files/2025-03-14_0930" && readFile(moved / "audio.mp3") == "sound" &&
                        path == "[Trash Info]\nPath=Plaud/2025/03/2025-03-14_0930\n" &&
                        test::namesIn(store / "Plaud") == std::vector<std::string>{"2025"} &&
                        test::namesIn(trashFolder / "files").empty();
        if (!ok) std::fprintf(stderr, "moved to %s, info %s\n", moved.c_str(), info.c_str());
        return ok;
    });
    if (result < 0) GTEST_SKIP() << "no mount namespace on this machine";
    EXPECT_EQ(result, 1);
}

// An empty or relative XDG_DATA_HOME counts as not set, and the folder under HOME is used.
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
