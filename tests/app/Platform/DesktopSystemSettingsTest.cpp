/*
 * Checks how DesktopSystemSettings turns the desktop's name and the search path into the command
 * that opens a settings page. Most tests build it through settings(), whose launcher records
 * commands in launched instead of starting them, and ask target() or open(). The programs are stub
 * scripts in a temporary folder, so the result does not depend on what the machine has installed.
 * One test leaves the launcher out and lets a stub really run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DesktopSystemSettings.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using Command = std::vector<std::string>;

class DesktopSystemSettingsTest : public testing::Test {
protected:
    test::TempDir temp;
    std::vector<Command> launched;

    // An executable program in `folder`.
    std::filesystem::path program(const std::string& folder, const std::string& name,
                                  std::filesystem::perms mode = std::filesystem::perms::owner_all) {
        const std::filesystem::path file = temp / folder / name;
        test::writeFile(file, "#!/bin/sh\n");
        std::filesystem::permissions(file, mode);
        return file;
    }

    // Without a desktop the variable is absent, not empty. The launcher captures the fixture,
    // appends each command in call order and reports success.
    DesktopSystemSettings settings(const std::optional<std::string>& desktop, const std::string& path) {
        Environment environment{{"PATH", path}};
        if (desktop) environment["XDG_CURRENT_DESKTOP"] = *desktop;
        return DesktopSystemSettings(environment, [this](const Command& command) {
            launched.push_back(command);
            return true;
        });
    }
};

TEST_F(DesktopSystemSettingsTest, TheDesktopAndItsProgramOnThePathDecideThePages) {
    const std::string gnome = program("bin", "gnome-control-center").string();
    const std::string plasma = program("bin", "systemsettings").string();
    const std::string bin = (temp / "bin").string();
    const std::string empty = (temp / "empty").string();
    std::filesystem::create_directories(empty);
    struct Case {
        std::optional<std::string> desktop;
        std::string path;
        std::optional<Command> notifications;
        std::optional<Command> sound;
    };
    // The desktop variable is a colon-separated list, so "ubuntu:GNOME" matches by its second
    // name, and a folder that does not exist, such as /nowhere, is passed over. A known desktop
    // whose program is not on the path has no page, just like an unknown desktop.
    const Case cases[] = {
        {"GNOME", bin, Command{gnome, "notifications"}, Command{gnome, "sound"}},
        {"ubuntu:GNOME", "/nowhere:" + bin, Command{gnome, "notifications"}, Command{gnome, "sound"}},
        {"KDE", bin, Command{plasma, "kcm_notifications"}, Command{plasma, "kcm_pulseaudio"}},
        {"XFCE", bin, std::nullopt, std::nullopt},
        {std::nullopt, bin, std::nullopt, std::nullopt},
        {"GNOME", empty, std::nullopt, std::nullopt},
        {"ubuntu:GNOME", empty, std::nullopt, std::nullopt},
        {"KDE", empty, std::nullopt, std::nullopt},
        {"XFCE", empty, std::nullopt, std::nullopt},
        {std::nullopt, empty, std::nullopt, std::nullopt},
        // Names are matched whole and as written.
        {"gnome", bin, std::nullopt, std::nullopt},
        {"GNOME-Flashback", bin, std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.desktop.value_or("unset") + " with PATH " + row.path);
        const DesktopSystemSettings desktop = settings(row.desktop, row.path);
        EXPECT_EQ(desktop.target(SettingsPage::notifications), row.notifications);
        EXPECT_EQ(desktop.target(SettingsPage::sound), row.sound);
    }
}

// The folder holds only systemsettings5, so the KDE page has to be found under that name, with the
// same module argument as before.
TEST_F(DesktopSystemSettingsTest, PlasmaFiveHasItsOwnProgramName) {
    const std::string five = program("plasma5", "systemsettings5").string();
    EXPECT_EQ(settings("KDE", (temp / "plasma5").string()).target(SettingsPage::sound),
              (Command{five, "kcm_pulseaudio"}));
}

TEST_F(DesktopSystemSettingsTest, OnlyAnExecutableFileInAnAbsoluteFolderCounts) {
    // Two decoys bear the right name: a file without the execute bit, and a folder, which usually
    // has execute bits and so must be told apart by its type.
    program("plain", "gnome-control-center", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(temp / "folder" / "gnome-control-center");
    const std::string found = program("bin", "gnome-control-center").string();
    // The working folder is never searched: the empty and the relative entries are skipped.
    const std::string path = ":relative:" + (temp / "plain").string() + ":" + (temp / "folder").string();
    EXPECT_EQ(settings("GNOME", path).target(SettingsPage::notifications), std::nullopt);
    // The same path with one good folder added at the end: unsuitable entries are skipped and do
    // not end the search.
    EXPECT_EQ(settings("GNOME", path + ":" + (temp / "bin").string()).target(SettingsPage::notifications),
              (Command{found, "notifications"}));
}

// Each open() launches exactly one command, in call order. On a desktop without a known page it
// launches nothing.
TEST_F(DesktopSystemSettingsTest, OpeningStartsThePagesCommandOrNothing) {
    const std::string gnome = program("bin", "gnome-control-center").string();
    DesktopSystemSettings desktop = settings("GNOME", (temp / "bin").string());
    desktop.open(SettingsPage::sound);
    desktop.open(SettingsPage::notifications);
    EXPECT_EQ(launched, (std::vector<Command>{{gnome, "sound"}, {gnome, "notifications"}}));

    launched.clear();
    DesktopSystemSettings other = settings("XFCE", (temp / "bin").string());
    other.open(SettingsPage::sound);
    EXPECT_TRUE(launched.empty());
}

TEST_F(DesktopSystemSettingsTest, TheProgramRunsDetachedWithItsArgumentsAsGiven) {
    const std::filesystem::path said = temp / "said";
    const std::filesystem::path script = program("bin", "gnome-control-center");
    // printf repeats its format for each argument, so the single argument "notifications" gives
    // "notifications|", while a split or extra argument would add another bar. The text goes to a
    // .part file that mv then renames, so said never exists half written.
    test::writeFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + said.string() + ".part'\nmv '" + said.string() +
                                ".part' '" + said.string() + "'\n");
    // No launcher is passed, so this one starts the program for real.
    DesktopSystemSettings desktop({{"XDG_CURRENT_DESKTOP", "GNOME"}, {"PATH", (temp / "bin").string()}});
    desktop.open(SettingsPage::notifications);
    // On two loaded cores the detached shell and its mv can take seconds to run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The program is detached and leaves nothing to wait on, so its output file is polled every 10
    // ms. When time runs out the loop just ends, and the comparison below decides.
    while (!std::filesystem::exists(said) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(test::readFile(said), "notifications|");
}

// Both audio permissions lead to the sound page. Screen capture has no page, so callers must
// handle an empty result.
TEST_F(DesktopSystemSettingsTest, APageOfEachPermission) {
    EXPECT_EQ(settingsPage(CapturePermission::microphone), SettingsPage::sound);
    EXPECT_EQ(settingsPage(CapturePermission::systemAudio), SettingsPage::sound);
    EXPECT_EQ(settingsPage(CapturePermission::screen), std::nullopt);
}

}  // namespace
}  // namespace ruvel
