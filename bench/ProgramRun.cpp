/*
 * Lays out a run's folders and settings file, then returns `NAME=value` strings whose paths name
 * those same places under `run`.
 */
#include "ProgramRun.h"

#include <cstdlib>

#include "Config/SettingsStore.h"

namespace ruvel::bench {

namespace fs = std::filesystem;

std::vector<std::string> programRun(const fs::path& run, const std::string& display, const std::string& soundServer) {
    for (const char* made : {"archive", "home", "runtime"}) fs::create_directories(run / made);
    // Replaces the mode instead of adding to it, leaving 0700, as the XDG rules want a runtime
    // folder closed to other users.
    fs::permissions(run / "runtime", fs::perms::owner_all);
    Settings settings;
    settings.dataDir = (run / "archive").string();
    SettingsStore::write(settings, run / "app" / "settings.json", run / "home");
    std::vector<std::string> environment{"QT_QPA_PLATFORM=xcb",
                                         "DISPLAY=" + display,
                                         "PULSE_SERVER=" + soundServer,
                                         "HOME=" + (run / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                                         "RUVEL_HOME=" + (run / "app").string()};
    // An unset PATH gives null, from which no string may be built, so the entry is left out.
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    return environment;
}

}  // namespace ruvel::bench
