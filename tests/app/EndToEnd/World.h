#pragma once
// The world the end-to-end walk runs the program in: an X server, a session
// bus with the fake notification server, a sound server with its null sink
// and sine microphone, the fake Plaud (sign-in page, API and storage), the
// fake ElevenLabs and the fake local model server, a tray, and temporary HOME,
// RUVEL_HOME and XDG folders. Made before the program, it sets this process's
// environment to match, so the program's own entry function reads it as the
// `ruvel` executable would. Chromium stands for the desktop's browser.
//
// The walk's test cases run inside the program's event loop, in order; they
// reach the program through `walked()`.

#include <QObject>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Files/FileDescriptor.h"
#include "Support/BackgroundProcess.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeModelServices.h"
#include "Support/FakeNotificationServer.h"
#include "Support/FakePlaud.h"
#include "Support/FakeStatusNotifierWatcher.h"
#include "Support/PulseDaemon.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/XvfbServer.h"

namespace ruvel {
class AppHost;
class AppModel;
}  // namespace ruvel

namespace ruvel::test {

// Opens every web address in a headless Chromium of its own, as root needs
// it started, with an empty profile; one browser at a time. It can first
// open a connection of its own to the page's redirect_uri and stay silent on
// it, as a browser's speculative connection does.
class ChromiumBrowser : public QObject {
    Q_OBJECT

public:
    explicit ChromiumBrowser(std::filesystem::path folder) : folder_(std::move(folder)) {}

    Q_SLOT void open(const QUrl& url);
    // Ends the browser by its process id, and its silent connection.
    void stop() {
        process_.reset();
        silent_.reset();
    }
    // The next page opened gets a silent connection to its redirect_uri first.
    bool connectsSilentlyFirst = false;
    bool running() const { return process_ != nullptr; }
    bool holdsSilentConnection() const { return static_cast<bool>(silent_); }
    const std::vector<QUrl>& opened() const { return opened_; }
    std::filesystem::path log() const { return folder_ / "chromium.log"; }

private:
    std::filesystem::path folder_;
    std::vector<QUrl> opened_;
    std::unique_ptr<BackgroundProcess> process_;
    FileDescriptor silent_;
};

struct World {
    // The ElevenLabs key the user enters, the only one the fake accepts.
    static constexpr std::string_view elevenLabsKey = "sk_walk_0123456789";
    static constexpr std::string_view localModel = "fake-local-7b";

    TempDir temp;
    XvfbServer display;
    SessionBus bus;
    PulseDaemon sound;
    FakePlaud plaud;
    FakeElevenLabs elevenLabs;
    FakeLocalServer local;
    std::optional<FakeNotificationServer> notifications;
    // The desktop's tray, there before the program so that its icon registers.
    std::optional<FakeStatusNotifierWatcher> tray;

    std::filesystem::path home() const { return temp / "home"; }
    std::filesystem::path appFolder() const { return temp / "app"; }
    std::filesystem::path dataHome() const { return temp / "data"; }
    std::filesystem::path configHome() const { return temp / "config"; }
    std::filesystem::path runtime() const { return temp / "runtime"; }
    std::filesystem::path archive() const { return home() / "Plaud"; }
    // The desktop's xdg-open, first on PATH: it notes each page the program opens, a line each.
    std::filesystem::path opener() const { return temp / "opener"; }
    std::filesystem::path openedPages() const { return opener() / "pages"; }

    World();
    // Why the world cannot run the walk; none when it can.
    std::optional<std::string> failure() const;
    // Sets this process's environment for the program.
    void enter() const;
};

struct Walked {
    World& world;
    AppModel& model;
    AppHost& host;
    ChromiumBrowser& browser;
};

// The program the walk runs in; only while its test cases run.
Walked& walked();

}  // namespace ruvel::test
