#pragma once
// What the application benchmarks run the program in: an X server of their
// own (Xvfb, the xcb platform) and a session bus of their own where a fake
// status-notifier watcher plays the desktop's tray; and the program's
// folders in a benchmark's folder, valid settings over the 10,000
// recordings of BenchArchive.h. Each throws when a part does not start.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchArchive.h"
#include "Config/SettingsStore.h"
#include "Smoke.h"
#include "Support/FakeStatusNotifierWatcher.h"
#include "Support/SessionBus.h"
#include "Support/XvfbServer.h"

namespace ruvel::bench {

struct TrayDesktop {
    test::XvfbServer display;
    test::SessionBus bus;
    test::FakeStatusNotifierWatcher watcher{bus.address()};

    TrayDesktop() {
        if (!display.running()) throw std::runtime_error("no X server: " + display.failure());
        if (!bus.running()) throw std::runtime_error("no session bus: " + bus.failure());
        if (!watcher.failure().empty()) throw std::runtime_error(watcher.failure());
    }

    // The environment of a program run in it with its folders in `folder`
    // (HOME and XDG_RUNTIME_DIR there), with this process's PATH.
    std::vector<std::string> environment(const std::filesystem::path& folder) const {
        std::vector<std::string> variables{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.display(),
                                           "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                           "HOME=" + (folder / "home").string(),
                                           "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
        if (const char* path = std::getenv("PATH")) variables.push_back(std::string("PATH=") + path);
        return variables;
    }
};

// Valid settings in `folder`/app over the generated archive, and the home and
// private runtime folders of `TrayDesktop::environment`.
inline void prepareAppFolders(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path archive = processedArchive(folder / "archive", sized(10000, 50), true);
    Settings settings;
    settings.dataDir = archive.string();
    SettingsStore::write(settings, folder / "app" / "settings.json", folder / "home");
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
}

}  // namespace ruvel::bench
