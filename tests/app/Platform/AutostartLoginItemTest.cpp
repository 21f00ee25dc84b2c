/*
 * Tests the login item that lives as a desktop entry in the autostart folder, using real files
 * below a temporary folder. The item works out its status from the entry's text and from the
 * program path that a callback gives it. set() acts only when that status calls for a change,
 * while registerItem() and unregisterItem() go straight to the file. Each successful change leaves
 * one line in the "app" log; calls that change nothing and calls that fail leave none, so the
 * tests read the log beside the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/FileSystemError.h"
#include "Jobs/ProcessRunner.h"
#include "Platform/AutostartLoginItem.h"
#include "Platform/DesktopEntry.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using Status = LoginItem::Status;
using test::readFile;
using test::writeFile;

// A program that writes the path it was started as into `marker`.
void writeProgram(const fs::path& program, const fs::path& marker) {
    // printf '%s' adds no newline, so the marker holds exactly the path the program was started
    // as. The marker's path stands in single quotes and must not contain one itself.
    writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + "'\n");
    // Without the execute bits the launcher could not start the script.
    fs::permissions(program, fs::perms(0755));
}

class AutostartLoginItemTest : public testing::Test {
protected:
    test::LogCapture logs;
    // Declared before `program` and `item`, since members are built in this order and both take
    // their paths from it.
    test::TempDir temp;
    fs::path program = temp / "bin" / "ruvel";
    // The callback reads `program` each time it is called, so a test can point the item at another
    // program later. The home folder does not exist, which shows up any path wrongly built from
    // it.
    AutostartLoginItem item{{{"XDG_CONFIG_HOME", (temp / "config").string()}, {"HOME", "/nonexistent"}},
                            [this] { return program; }};

    void SetUp() override { writeProgram(program, temp / "started"); }

    fs::path entry() const { return temp / "config" / "autostart" / "net.tovan.ruvel.desktop"; }
    // The expected entry, byte for byte. A test that adds a line of its own can thus tell an
    // untouched file from a rewritten one.
    std::string written(const fs::path& executable) const {
        return "[Desktop Entry]\nType=Application\nName=Ruvel\nExec=" + desktopExecValue(executable.string()) +
               "\nTerminal=false\n";
    }
};

TEST_F(AutostartLoginItemTest, TheEntryLiesWhereTheEnvironmentSays) {
    EXPECT_EQ(item.entry(), entry());
    // A relative XDG_CONFIG_HOME is passed over, and the entry falls back to .config in the home
    // folder, as it does when the variable is unset.
    const AutostartLoginItem relative(Environment{{"XDG_CONFIG_HOME", "config"}, {"HOME", "/home/someone"}});
    EXPECT_EQ(relative.entry(), fs::path("/home/someone/.config/autostart/net.tovan.ruvel.desktop"));
    const AutostartLoginItem unset(Environment{{"HOME", "/home/someone"}});
    EXPECT_EQ(unset.entry(), relative.entry());
}

TEST_F(AutostartLoginItemTest, SetWritesOrDeletesTheEntryOnlyWhenNeeded) {
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_EQ(item.set(false), Status::notRegistered);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(logs.lines("app").empty());

    EXPECT_EQ(item.set(true), Status::enabled);
    EXPECT_EQ(readFile(entry()), written(program));
    // 0022 picks the write bits of the group and of others: a mode of 0644 gives 0, while 0664
    // would give 0020 and fail.
    EXPECT_EQ(test::modeOf(entry()) & 0022, 0u);
    // Already on: the entry stays as it is.
    writeFile(entry(), written(program) + "# kept\n");
    EXPECT_EQ(item.set(true), Status::enabled);
    EXPECT_EQ(readFile(entry()), written(program) + "# kept\n");

    EXPECT_EQ(item.set(false), Status::notRegistered);
    EXPECT_FALSE(fs::exists(entry()));
    // Four calls of set() but two lines: the ones that found the wanted state already there stay
    // silent.
    EXPECT_EQ(logs.lines("app"), (std::vector<std::string>{"login item registered", "login item unregistered"}));
}

TEST_F(AutostartLoginItemTest, RegisteringTwiceLeavesOneFile) {
    EXPECT_EQ(item.registerItem(), Status::enabled);
    // Unlike set(true), this writes again even though the item is enabled, hence the second
    // "registered" line in the log.
    EXPECT_EQ(item.registerItem(), Status::enabled);
    EXPECT_EQ(test::namesIn(entry().parent_path()), std::vector<std::string>{"net.tovan.ruvel.desktop"});
    EXPECT_EQ(item.unregisterItem(), Status::notRegistered);
    // Nothing there to delete is no failure, and no news.
    EXPECT_EQ(item.unregisterItem(), Status::notRegistered);
    EXPECT_EQ(logs.lines("app"),
              (std::vector<std::string>{"login item registered", "login item registered", "login item unregistered"}));
}

TEST_F(AutostartLoginItemTest, AnEntrySwitchedOffIsNotRegisteredAndSwitchedOnAgain) {
    // Spaces around the equals sign and a 1 in place of true are understood as well.
    for (const char* switchedOff : {"Hidden=true", "Hidden = 1", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(switchedOff);
        writeFile(entry(), written(program) + switchedOff + "\n");
        EXPECT_EQ(item.status(), Status::notRegistered);
        EXPECT_EQ(item.set(false), Status::notRegistered);
        // Switched off already counts as not registered, so set(false) has nothing to do and the
        // user's file stays.
        EXPECT_TRUE(fs::exists(entry()));
        EXPECT_EQ(item.set(true), Status::enabled);
        // The entry is replaced as a whole, which also drops the line that had switched it off.
        EXPECT_EQ(readFile(entry()), written(program));
    }
    writeFile(entry(), written(program) + "Hidden=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), Status::enabled);
}

TEST_F(AutostartLoginItemTest, AnEntryWhoseProgramIsGoneIsNotFoundAndWrittenAfresh) {
    // Four ways to name no usable program: an absolute path with no file there, an empty value, a
    // bare name and a quote that never closes.
    for (const std::string& exec : {desktopExecValue((temp / "moved" / "ruvel").string()), std::string(""),
                                    std::string("ruvel"), std::string("\"unclosed")}) {
        SCOPED_TRACE(exec);
        writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
        EXPECT_EQ(item.status(), Status::notFound);
        EXPECT_EQ(item.set(false), Status::notFound);
        EXPECT_TRUE(fs::exists(entry()));
        EXPECT_EQ(item.set(true), Status::enabled);
        EXPECT_EQ(readFile(entry()), written(program));
    }
}

TEST_F(AutostartLoginItemTest, WithoutTheRunningExecutableNothingIsFound) {
    AutostartLoginItem lost({{"XDG_CONFIG_HOME", (temp / "config").string()}},
                            []() -> fs::path { throw FileSystemError("readlink", ENOENT); });
    EXPECT_EQ(lost.status(), Status::notFound);
    writeFile(entry(), written(program));
    // Even a correct entry cannot be confirmed without the running program's path. status() turns
    // the callback's error into notFound, while set(true) below lets it through.
    EXPECT_EQ(lost.status(), Status::notFound);
    // Removed so that the later check can tell that the failed set(true) wrote nothing.
    fs::remove(entry());
    EXPECT_EQ(test::thrown<FileSystemError>([&] { lost.set(true); }), FileSystemError("readlink", ENOENT));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(logs.lines("app").empty());
}

TEST_F(AutostartLoginItemTest, AFolderAtThePathIsKeptAndReported) {
    fs::create_directories(entry() / "inside");
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_EQ(test::thrown<FileSystemError>([&] { item.registerItem(); })->code(), EISDIR);
    EXPECT_EQ(test::thrown<FileSystemError>([&] { item.unregisterItem(); }), FileSystemError("unlink", EISDIR));
    EXPECT_TRUE(fs::is_directory(entry() / "inside"));
    // Only the folder itself is left, so the failed write has not left a second file beside it.
    EXPECT_EQ(test::namesIn(entry().parent_path()), std::vector<std::string>{"net.tovan.ruvel.desktop"});
    EXPECT_TRUE(logs.lines("app").empty());
}

TEST_F(AutostartLoginItemTest, UnregisteringDeletesALinkButNotWhatItPointsTo) {
    for (const fs::path& target : {temp / "elsewhere" / "folder", temp / "elsewhere" / "entry.desktop"}) {
        SCOPED_TRACE(target.string());
        if (target.extension().empty()) {
            fs::create_directories(target);
        } else {
            writeFile(target, written(program));
        }
        fs::create_directories(entry().parent_path());
        fs::create_symlink(target, entry());
        // Reading follows the link: the linked file makes the item enabled, the linked folder does
        // not.
        EXPECT_EQ(item.status(), target.extension().empty() ? Status::notRegistered : Status::enabled);
        EXPECT_EQ(item.unregisterItem(), Status::notRegistered);
        // is_symlink() looks at the link itself, where exists() on the next line looks at the
        // target. With the link gone, the next pass can create its own.
        EXPECT_FALSE(fs::is_symlink(entry()));
        EXPECT_TRUE(fs::exists(target));
    }
}

TEST_F(AutostartLoginItemTest, AWriteRefusedToTheUserIsReported) {
    fs::create_directories(entry().parent_path());
    // 0755 lets another user pass through each folder but not write there, so the refusal comes
    // from the write itself.
    for (const fs::path& folder : {temp.path(), temp / "config", entry().parent_path()}) {
        fs::permissions(folder, fs::perms(0755));
    }
    EXPECT_TRUE(test::runUnprivileged([&] {
        try {
            item.registerItem();
        } catch (const FileSystemError& error) {
            return error.code() == EACCES;
        }
        return false;
    }));
    EXPECT_TRUE(test::namesIn(entry().parent_path()).empty());
}

TEST_F(AutostartLoginItemTest, TheDesktopsLauncherStartsExactlyTheProgram) {
    // gio launches entries as the desktop's autostart does. A '%' stays out:
    // GLib refuses an entry whose program it cannot find before it undoes "%%".
    const fs::path hostile = temp / R"(my "apps" $(touch pwned) `id` \ here)" / "ruvel";
    const fs::path marker = temp / "started-hostile";
    writeProgram(hostile, marker);
    // Assigned after the item was built; the callback picks up the new path at registration.
    program = hostile;
    ASSERT_EQ(item.registerItem(), Status::enabled);

    const ProcessResult launched = ProcessRunner().run({"/usr/bin/gio", {"launch", entry().string()}});
    ASSERT_EQ(launched.exitCode, 0) << launched.stderrText;
    // gio may return before the program has written its marker, so the test polls. Both loops
    // share this one deadline and together wait 20 seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(marker));
    // The program may still be writing: wait for the whole path.
    while (readFile(marker) != hostile.string() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(readFile(marker), hostile.string());
    // A shell that expanded the path would run `touch pwned`. The file would land in the working
    // directory, so that is checked along with the temporary folder.
    EXPECT_FALSE(fs::exists(temp / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace ruvel
