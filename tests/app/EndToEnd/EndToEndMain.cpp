// The end-to-end walk's program: the world first, then the application's
// own entry function, with GoogleTest run inside its event loop once it is
// made; the program then quits in order and the run ends with the tests'
// result.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QTimer>
#include <QUrlQuery>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "Config/ConfigDefaults.h"
#include "Plaud/CallbackServer.h"
#include "Plaud/PlaudError.h"
#include "EndToEnd/World.h"
#include "Entry/AppHost.h"
#include "Entry/Application.h"
#include "Shell/AppModel.h"

namespace ruvel::test {

namespace {

Walked* current = nullptr;

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

// A connection to the loopback port that sends nothing; none when it cannot be made.
FileDescriptor connectSilently(int port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

}  // namespace

Walked& walked() { return *current; }

void ChromiumBrowser::open(const QUrl& url) {
    opened_.push_back(url);
    if (std::exchange(connectsSilentlyFirst, false)) {
        const QUrl redirect(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        silent_ = connectSilently(redirect.port());
    }
    const std::filesystem::path profile = folder_ / ("profile-" + std::to_string(opened_.size()));
    std::filesystem::create_directories(profile);
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                 "--disable-sync", "--user-data-dir=" + profile.string(),
                                 url.toString(QUrl::FullyEncoded).toStdString()},
        log());
}

World::World() {
    for (const auto& folder : {home(), appFolder(), dataHome(), configHome(), runtime(), opener()}) {
        std::filesystem::create_directories(folder);
    }
    writeFile(opener() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedPages().string() + "'\n");
    std::filesystem::permissions(opener() / "xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    if (bus.running()) {
        notifications.emplace(bus.address(), FakeNotificationServer::Script{});
        tray.emplace(bus.address());
    }
    elevenLabs.requireKey(std::string(elevenLabsKey));
    local.setModels({std::string(localModel)});
    // Titles and summaries as a model writes them; the cleanup gives the text back.
    local.setReplier([](const SeenGeneration& generation) {
        if (generation.system.find("@@") != std::string::npos) return generation.user;
        return std::string("Team meeting\n\nWe met and agreed.");
    });
}

std::optional<std::string> World::failure() const {
    if (!display.running()) return "no X server: " + display.failure();
    if (!bus.running()) return "no session bus: " + bus.failure();
    if (!sound.running()) return "no sound server: " + sound.failure();
    if (!notifications->failure().empty()) return "no notification server: " + notifications->failure();
    if (!tray->failure().empty()) return "no tray: " + tray->failure();
    // The sign-in listens on a fixed port: held by another program, it would
    // fail the sign-in and every step after it with no word of the cause.
    try {
        CallbackServer::bind(Defaults::callbackPort).close();
    } catch (const PlaudError& error) {
        return "another program holds the sign-in's port: " + error.description();
    }
    return std::nullopt;
}

void World::enter() const {
    set("QT_QPA_PLATFORM", "xcb");
    set("DISPLAY", display.display());
    set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    set("PULSE_SERVER", sound.server());
    set("HOME", home().string());
    set("RUVEL_HOME", appFolder().string());
    set("XDG_DATA_HOME", dataHome().string());
    set("XDG_CONFIG_HOME", configHome().string());
    set("XDG_RUNTIME_DIR", runtime().string());
    const char* path = std::getenv("PATH");
    set("PATH", opener().string() + (path ? ":" + std::string(path) : std::string()));
    // A set RUVEL_HOME turns the sync timer off; the walk wants it, often.
    set("RUVEL_SCHEDULER", "1");
    set("RUVEL_TEST_INTERVAL_SECONDS", "3");
    set("RUVEL_API_BASE", plaud.apiBase());
    set("RUVEL_AUTH_URL", plaud.authURL());
    set("RUVEL_CLIENT_ID", "walk-client");
    set("RUVEL_ELEVENLABS_API_BASE", elevenLabs.base());
    set("RUVEL_LOCAL_API_BASE", local.base());
    ::unsetenv("ELEVEN_LABS_API_KEY");
    ::unsetenv("RUVEL_CONFIG");
}

}  // namespace ruvel::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ruvel::test::World world;
    if (const auto failure = world.failure()) {
        std::fprintf(stderr, "the walk cannot run: %s\n", failure->c_str());
        return 1;
    }
    world.enter();
    int result = 1;
    const int status = ruvel::runApplication(argc, argv, [&](ruvel::AppModel& model, ruvel::AppHost& host) {
        auto* browser = new ruvel::test::ChromiumBrowser(world.temp / "browser");
        // Goes with the application, after the walk.
        browser->setParent(QCoreApplication::instance());
        QDesktopServices::setUrlHandler("http", browser, "open");
        QDesktopServices::setUrlHandler("https", browser, "open");
        // The web pages the program opens through xdg-open go to the browser too.
        auto* pages = new QTimer(browser);
        QObject::connect(pages, &QTimer::timeout, browser, [&world, browser, taken = qsizetype(0)]() mutable {
            QFile noted(QString::fromStdString(world.openedPages().string()));
            if (!noted.open(QIODevice::ReadOnly)) return;
            const QList<QByteArray> lines = noted.readAll().split('\n');
            // The last piece is the start of a line not yet ended.
            for (; taken < lines.size() - 1; ++taken) {
                const QUrl page = QUrl::fromEncoded(lines[taken]);
                if (page.scheme() == "http" || page.scheme() == "https") browser->open(page);
            }
        });
        pages->start(50);
        QTimer::singleShot(0, [&world, &model, &host, browser, &result] {
            ruvel::test::Walked program{world, model, host, *browser};
            ruvel::test::current = &program;
            result = RUN_ALL_TESTS();
            ruvel::test::current = nullptr;
            browser->stop();
            QDesktopServices::unsetUrlHandler("http");
            QDesktopServices::unsetUrlHandler("https");
            host.requestQuit();
        });
    });
    return status != 0 ? status : result;
}
