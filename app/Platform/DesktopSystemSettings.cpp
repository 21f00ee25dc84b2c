/*
 * Finds the command that opens each settings page of the running desktop, and starts it on
 * request. The constructor does the whole search: it matches the session's desktop names against a
 * small table, looks for the desktop's program on PATH and stores one command per page. After
 * that, target and open merely read the stored commands, so a program installed later is not
 * noticed by this object.
 */
#include "Platform/DesktopSystemSettings.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "Base/Log.h"

namespace ruvel {

namespace {

// One known desktop. The two page names are the argument its program takes to open that page.
struct DesktopPages {
    std::string_view desktop;
    // Tried in order; the first on PATH opens the pages.
    std::vector<std::string_view> programs;
    std::string_view notifications;
    std::string_view sound;
};

const std::array<DesktopPages, 2> desktops{{
    {"GNOME", {"gnome-control-center"}, "notifications", "sound"},
    {"KDE", {"systemsettings", "systemsettings5"}, "kcm_notifications", "kcm_pulseaudio"},
}};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // For the last part, end is npos and the length comes out huge, which substr cuts to the
        // rest of the text. Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text
        // gives one empty part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

const DesktopPages* currentDesktop(const Environment& environment) {
    const std::optional<std::string> names = environmentValue(environment, "XDG_CURRENT_DESKTOP");
    if (!names) return nullptr;
    // The session's order decides, not the table's: "KDE:GNOME" gives KDE, and "ubuntu:GNOME"
    // passes over the unknown name and gives GNOME. The pointer returned leads into the constant
    // table, so it stays valid.
    for (std::string_view name : split(*names, ':')) {
        for (const DesktopPages& pages : desktops) {
            if (name == pages.desktop) return &pages;
        }
    }
    return nullptr;
}

// An empty or relative entry of PATH would find programs in the working folder: skipped.
std::optional<std::string> onPath(std::string_view program, const Environment& environment) {
    const std::optional<std::string> path = environmentValue(environment, "PATH");
    if (!path) return std::nullopt;
    for (std::string_view folder : split(*path, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        std::error_code error;
        // The error_code overload makes a folder that cannot be read a plain miss instead of an
        // exception. The regular file test is needed because folders usually carry the execute bit
        // too.
        if (candidate.is_absolute() && std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

}  // namespace

DesktopSystemSettings::DesktopSystemSettings(const Environment& environment, Launcher launch)
    : launch_(std::move(launch)) {
    const DesktopPages* pages = currentDesktop(environment);
    // The targets stay empty, so target gives none for both pages and open does nothing.
    if (!pages) return;
    for (std::string_view program : pages->programs) {
        const std::optional<std::string> found = onPath(program, environment);
        if (!found) continue;
        // The page's number is the index, so the array must have a slot for each value of
        // SettingsPage. With just systemsettings5 in /usr/bin, the sound page becomes
        // {"/usr/bin/systemsettings5", "kcm_pulseaudio"}.
        targets_[static_cast<std::size_t>(SettingsPage::notifications)] =
            std::vector<std::string>{*found, std::string(pages->notifications)};
        targets_[static_cast<std::size_t>(SettingsPage::sound)] =
            std::vector<std::string>{*found, std::string(pages->sound)};
        return;
    }
}

std::optional<std::vector<std::string>> DesktopSystemSettings::target(SettingsPage page) const {
    return targets_[static_cast<std::size_t>(page)];
}

void DesktopSystemSettings::open(SettingsPage page) {
    const std::optional<std::vector<std::string>> command = target(page);
    // A page without a command is passed over silently; a command that did not start is logged.
    if (command && !launch_(*command)) Log::app.error("cannot start %{public}s", command->front());
}

bool DesktopSystemSettings::startDetached(const std::vector<std::string>& command) {
    // Guards the begin() + 1 and front() below, which an empty command would make undefined.
    if (command.empty()) return false;
    QStringList arguments;
    for (auto argument = command.begin() + 1; argument != command.end(); ++argument) {
        arguments.push_back(QString::fromStdString(*argument));
    }
    return QProcess::startDetached(QString::fromStdString(command.front()), arguments);
}

}  // namespace ruvel
