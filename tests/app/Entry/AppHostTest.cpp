#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/ScopeExit.h"
#include "Config/SettingsStore.h"
#include "Entry/AppHost.h"
#include "Panel/MenuView.h"
#include "Platform/SingleInstance.h"
#include "Support/BackgroundProcess.h"
#include "Support/FaintTexts.h"
#include "Support/FakePortal.h"
#include "Support/FakeSeams.h"
#include "Support/FakeStatusNotifierWatcher.h"
#include "Support/FreshColours.h"
#include "Support/ModelOverArchive.h"
#include "Support/PrivateBus.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Views/Alert.h"
#include "Window/MainWindow.h"
#include "Window/Sidebar.h"

namespace ruvel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program's host over the model's fakes, offscreen, where no tray ever
// exists: the main window opens at launch.
class AppHostTest : public ::testing::Test {
protected:
    TempDir temp;
    FakeSeams seams;
    AppModel model{{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}, {"LANG", "en_US"}},
                   seams.make(nullptr)};
    Appearance appearance{noBus()};
    AppHost host{model, appearance, noBus()};

    // The title of the pane the window shows.
    QString paneShown() const {
        const QWidget* pane = static_cast<MainWindow*>(host.window()->findChild<QWidget*>("mainWindow"))->pane();
        return QString::fromUtf8(title(*mainPaneTable.fromRaw(pane->objectName().toStdString())));
    }
};

TEST_F(AppHostTest, WithoutATrayTheWindowOpensAtLaunchAndClosingItLeavesTheProgramRunning) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_NE(host.window(), nullptr);
    EXPECT_EQ(host.window()->objectName(), "main");
    EXPECT_EQ(host.window()->windowTitle(), "Ruvel");
    EXPECT_EQ(host.window()->size(), AppHost::windowSize);
    EXPECT_TRUE(host.window()->isVisible());
    EXPECT_TRUE(host.tray().isVisible());
    EXPECT_EQ(host.tray().toolTip(), "Ruvel");

    model.pane.set(MainPane::recordings);
    EXPECT_EQ(paneShown(), "Recordings");
    model.keyFieldRequest.set(ModelProvider::openai);
    host.window()->close();
    ASSERT_TRUE(runUntil([&] { return host.window() == nullptr; }));
    // The close reached the model: its key request went, its pane stayed.
    EXPECT_EQ(model.keyFieldRequest.get(), std::nullopt);

    host.reopen();
    ASSERT_NE(host.window(), nullptr);
    EXPECT_EQ(paneShown(), "Recordings");
}

// A desktop's status-notifier watcher on the session bus is a tray: the
// window stays closed at launch. On a bus without one Qt's own check
// answers, and offscreen it knows of no tray.
TEST(AppHostTray, TheWindowOpensAtLaunchOnlyWithoutATrayWatcherOnTheBus) {
    for (const bool watching : {false, true}) {
        SCOPED_TRACE(watching ? "a watcher on the bus" : "no watcher on the bus");
        TempDir temp;
        FakeSeams seams;
        AppModel model{{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}},
                       seams.make(nullptr)};
        Appearance appearance{noBus()};
        PrivateBus bus;
        ASSERT_TRUE(bus.running()) << bus.failure();
        std::optional<FakeStatusNotifierWatcher> watcher;
        if (watching) {
            watcher.emplace(bus.address());
            ASSERT_EQ(watcher->failure(), "");
        }
        AppHost host{model, appearance, bus.connection()};
        EXPECT_EQ(host.window() == nullptr, watching);
        EXPECT_TRUE(host.tray().isVisible());
    }
}

TEST_F(AppHostTest, CtrlCommaSwitchesTheWindowToSettingsAndRaisesIt) {
    ASSERT_NE(host.window(), nullptr);
    QWidget* window = host.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(paneShown(), "Overview");
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(model.pane.get(), MainPane::settings);
    EXPECT_EQ(paneShown(), "Settings");
    EXPECT_EQ(host.window(), window);
    EXPECT_TRUE(window->isActiveWindow());
}

TEST_F(AppHostTest, TheTrayFollowsTheRecording) {
    seams.recorder->sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});
    seams.recorder->textValue.set(RecordingText{.time = "0:42"});
    EXPECT_EQ(host.tray().toolTip(), "Ruvel 0:42");
    seams.recorder->textValue.set(std::nullopt);
    EXPECT_EQ(host.tray().toolTip(), "Ruvel");
}

// The tray menu's "Sync now" is offered only when a sync can start: not
// while a job runs, and never with a settings file cut in half by hand.
TEST(AppHostTrayMenu, SyncNowIsOfferedOnlyWhenASyncCanStart) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "settings cut in half" : "settings whole");
        TempDir temp;
        const fs::path file = temp / "app" / "settings.json";
        SettingsStore::write(Settings{}, file, temp / "home");
        if (cut) writeFile(file, readFile(file).substr(0, fs::file_size(file) / 2));
        FakeSeams seams;
        AppModel model{{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}},
                       seams.make(nullptr)};
        ASSERT_EQ(model.coordinator() == nullptr, cut);
        Appearance appearance{noBus()};
        AppHost host{model, appearance, noBus()};
        QAction* sync = nullptr;
        for (QAction* action : host.tray().contextMenu()->actions()) {
            if (action->text() == "Sync now") sync = action;
        }
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->isEnabled(), !cut);
        model.running.set(JobKind::login);
        EXPECT_FALSE(sync->isEnabled());
        model.running.set(std::nullopt);
        EXPECT_EQ(sync->isEnabled(), !cut);
    }
}

// A click on the tray shows the panel, holding the menu, beside the click
// point (offscreen, the tray tells no icon rectangle) and inside the screen;
// a second click hides it. The hosts are written as pictures to the build
// folder, for a person to look at.
TEST_F(AppHostTest, ATrayClickShowsThePanelBesideTheClickInsideTheScreenAndASecondHidesIt) {
    QWidget& panel = host.panel();
    ASSERT_NE(panel.findChild<MenuView*>(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // As on a tray along the bottom edge.
    const QPoint click = screen.bottomRight() - QPoint(100, 10);
    QCursor::setPos(click);
    ASSERT_EQ(QCursor::pos(), click);
    host.tray().activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.width(), 300);
    EXPECT_TRUE(screen.contains(panel.geometry())) << panel.geometry().x() << "," << panel.geometry().y();
    EXPECT_FALSE(panel.geometry().contains(click)) << "the panel covers the click point";
    EXPECT_EQ(panel.geometry().bottom(), click.y() - 1) << "the panel opens right above the click point";

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string name = scheme == ColorScheme::light ? "light" : "dark";
        for (QWidget* shown : {&panel, host.window()}) {
            shown->setPalette(Theme::palette(scheme));
            const std::string file = "host-" + shown->objectName().toStdString() + "-" + name + ".png";
            EXPECT_TRUE(saveRender(render(*shown, Theme::background.in(scheme)), file));
        }
    }

    host.tray().activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(panel.isVisible());
    host.tray().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(panel.isVisible());
}

// The program over an archive with one recording, its appearance told by a
// desktop portal of the test's own (light at first), the main window open.
class LiveAppearance : public ModelOverArchive {
protected:
    ~LiveAppearance() override {
        host.reset();
        appearance.reset();
        QDBusConnection::disconnectFromBus("portal");
        QApplication::setPalette(saved);
    }

    void SetUp() override {
        ASSERT_TRUE(bus.running()) << bus.failure();
        ASSERT_TRUE(portalConnection.registerVirtualObject(portalPath, &portal));
        ASSERT_TRUE(portalConnection.registerService(portalName));
        make();
        add("2025-03-14_0930", "a1");
        appearance.emplace(bus.connection());
        ASSERT_TRUE(runUntil([&] { return portal.reads == 1; }));
        host.emplace(*model, *appearance, noBus());
        ASSERT_NE(host->window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }

    // As the desktop switches: the portal announces the scheme.
    void switchTo(ColorScheme scheme) {
        announce(portalConnection, "org.freedesktop.appearance", "color-scheme",
                 QVariant(scheme == ColorScheme::dark ? 1u : 0u));
        ASSERT_TRUE(runUntil([&] { return appearance->scheme() == scheme; }));
        QApplication::processEvents();
    }

    // The host made anew, its window opening in the appearance that holds now.
    void remakeHost() {
        host.reset();
        host.emplace(*model, *appearance, noBus());
        ASSERT_NE(host->window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }

    // Runs the model's tasks and the widgets' events until `done`.
    bool until(const std::function<bool()>& done) {
        return executor.runUntil([&] {
            QApplication::processEvents();
            return done();
        });
    }

    const QPalette saved = QApplication::palette();
    PrivateBus bus;
    QDBusConnection portalConnection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "portal");
    FakePortal portal{QVariant(0u)};
    std::optional<Appearance> appearance;
    std::optional<AppHost> host;
};

// The desktop turns dark, and light again, while a page shows: every text of
// every control shown still stands out from its ground, and every control
// (its cells and lines too) draws in the colours it has in a window made anew
// in that appearance, without the page made anew. Each page is written as it
// turned dark, for a person to look at; the recording's page also with its
// speed button under the pointer.
TEST_F(LiveAppearance, EveryShownControlFollowsAChange) {
    struct Shown {
        const char* name;
        std::function<QWidget*()> open;
    };
    auto pane = [this](MainPane shown) {
        return [this, shown] {
            model->pane.set(shown);
            settle();
            return host->window();
        };
    };
    const std::vector<Shown> cases{
        {"overview", pane(MainPane::overview)},
        {"recordings",
         [this] {
             model->pane.set(MainPane::recordings);
             // The table shows the archive's recording once its list is read.
             EXPECT_TRUE(until([&] {
                 auto* table = host->window()->findChild<QTableView*>("table");
                 return table && table->isVisible() && table->model()->rowCount() == 1;
             }));
             return host->window();
         }},
        {"page",
         [this] {
             model->pane.set(MainPane::recordings);
             model->openRecording("a1");
             settle();
             // The player's speed button shows once the page holds its player.
             EXPECT_TRUE(until([&] {
                 auto* speed = host->window()->findChild<QWidget*>("speed");
                 return speed && speed->isVisible();
             }));
             return host->window();
         }},
        {"settings", pane(MainPane::settings)},
        {"settings-key-terms",
         [this] {
             model->pane.set(MainPane::settings);
             settle();
             // A plain-text editor, further down the page.
             auto* editor = host->window()->findChild<QPlainTextEdit*>();
             for (QWidget* at = editor; at; at = at->parentWidget()) {
                 if (auto* area = qobject_cast<QScrollArea*>(at)) {
                     area->ensureWidgetVisible(editor);
                     break;
                 }
             }
             EXPECT_TRUE(editor && !editor->visibleRegion().isEmpty());
             return host->window();
         }},
        {"diagnostics", pane(MainPane::diagnostics)},
        {"panel",
         [this] {
             if (!host->panel().isVisible()) host->tray().activated(QSystemTrayIcon::Trigger);
             return &host->panel();
         }},
    };
    // A read under way (the list, the checks, the balance) shows its spinner
    // in one window and not in the other: the windows are compared once the
    // model reads nothing.
    const auto idle = [this] {
        return until([&] {
            return !model->recordingsLoading.get() && !model->diagnosticsRunning.get() &&
                   !model->balanceRefreshing.get();
        });
    };
    for (const Shown& shown : cases) {
        SCOPED_TRACE(shown.name);
        QWidget* window = shown.open();
        ASSERT_TRUE(window && window->isVisible());
        EXPECT_EQ(faintTexts(*window), std::vector<std::string>{}) << "light";
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            const std::string name = scheme == ColorScheme::dark ? "dark" : "light";
            SCOPED_TRACE(name);
            switchTo(scheme);
            EXPECT_EQ(faintTexts(*window), std::vector<std::string>{});
            ASSERT_TRUE(idle());
            settleLayouts(*window);
            const QImage image = window->grab().toImage();
            const ControlColours live = controlColours(*window, image);
            if (scheme == ColorScheme::dark) {
                EXPECT_TRUE(saveRender(image, "live-dark-" + std::string(shown.name) + ".png"));
                if (QWidget* speed = window->findChild<QWidget*>("speed")) {
                    QTest::mouseMove(speed);
                    QApplication::processEvents();
                    EXPECT_TRUE(saveRender(window->grab().toImage(), "live-dark-page-speed-hovered.png"));
                }
            }
            remakeHost();
            window = shown.open();
            ASSERT_TRUE(window && window->isVisible());
            ASSERT_TRUE(idle());
            EXPECT_EQ(unlikeFresh(live, controlColours(*window)), std::vector<std::string>{});
        }
    }
}

// Every way to quit that the host offers reaches the quit controller, once:
// a recording is stopped for the quit, and a second request starts nothing.
TEST(AppHostQuit, EverySourceReachesTheQuitControllerOnce) {
    struct Source {
        const char* name;
        std::function<void(AppHost&)> ask;
    };
    const std::vector<Source> sources{
        {"the session's commit-data request", [](AppHost& host) { host.commitData(); }},
        {"the panel's Quit row", [](AppHost& host) { host.panel().findChild<QAbstractButton*>("quit")->click(); }},
        {"Ctrl+Q in the panel",
         [](AppHost& host) {
             if (!host.panel().isVisible()) host.tray().activated(QSystemTrayIcon::Trigger);
             QTest::keyClick(host.panel().focusWidget(), Qt::Key_Q, Qt::ControlModifier);
         }},
        {"Ctrl+Q in the window", [](AppHost& host) { QTest::keyClick(host.window(), Qt::Key_Q, Qt::ControlModifier); }},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        TempDir temp;
        SettingsStore::write(Settings(), temp / "app" / "settings.json", temp / "home");
        FakeSeams seams;
        AppModel model{{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}},
                       seams.make(nullptr)};
        ASSERT_TRUE(runUntil([&] { return model.startup().isDone(); }));
        ASSERT_NE(model.coordinator(), nullptr);
        Appearance appearance{noBus()};
        AppHost host{model, appearance, noBus()};
        ASSERT_NE(host.window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.window()));
        seams.recorder->sessionValue.set(RecordingSession{.state = RecordingSession::Recording{}});

        source.ask(host);
        source.ask(host);
        EXPECT_TRUE(runUntil([&] { return !seams.log->only({"stop"}).empty(); }));
        EXPECT_EQ(seams.log->only({"stop"}), std::vector<std::string>{"stop(quit)"});
        EXPECT_FALSE(host.mayEndInOrder());
        seams.recorder->finishStop();
        EXPECT_TRUE(runUntil([&] { return host.mayEndInOrder(); }));
        EXPECT_EQ(seams.log->only({"stop"}), std::vector<std::string>{"stop(quit)"});
    }
}

// A second launch on the bus where this process owns the name only brings
// this one's window forward, on the pane it showed, and ends at once.
TEST_F(AppHostTest, ASecondLaunchBringsTheFirstForwardAndEnds) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure();
    SingleInstance instance(bus.connection(), [&] { host.reopen(); });
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::first);
    ASSERT_TRUE(runUntil([&] { return model.startup().isDone(); }));
    model.pane.set(MainPane::diagnostics);
    for (int launch = 0; launch < 3; ++launch) {
        SCOPED_TRACE(launch);
        host.window()->close();
        ASSERT_TRUE(runUntil([&] { return host.window() == nullptr; }));
        const fs::path home = temp / ("second" + std::to_string(launch));
        fs::create_directories(home);
        const std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                                   "RUVEL_HOME=" + (home / "app").string(),
                                                   "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
        BackgroundProcess second({RUVEL_EXECUTABLE}, temp / "second.log", environment);
        ASSERT_TRUE(runUntil([&] { return !second.running(); }, 60s)) << readFile(temp / "second.log");
        ASSERT_TRUE(second.status().has_value());
        EXPECT_TRUE(WIFEXITED(*second.status()) && WEXITSTATUS(*second.status()) == 0) << readFile(temp / "second.log");
        EXPECT_TRUE(fs::is_empty(home));
        ASSERT_NE(host.window(), nullptr);
        EXPECT_TRUE(host.window()->isVisible());
        EXPECT_EQ(paneShown(), "Diagnostics");
    }
}

// Minimising an alert takes its window down with it; on a desktop without a
// taskbar only the program brings them back. Every way of opening the
// window restores it and makes it active, its open alert above it.
TEST_F(AppHostTest, EveryWayOfOpeningBringsAMinimisedWindowBackWithItsOpenAlert) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure();
    SingleInstance instance(bus.connection(), [&] { host.reopen(); });
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::first);
    // The connection of a second launch, which asks the first to come forward.
    const QString secondName = "ruvel-test-second-launch";
    QDBusConnection second = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), secondName);
    const ScopeExit disconnect([&] { QDBusConnection::disconnectFromBus(secondName); });
    ASSERT_TRUE(second.isConnected());

    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Way> ways{
        {"the panel's Open Ruvel row", [&] { host.panel().findChild<QAbstractButton*>("openMain")->click(); }},
        {"Ctrl+O in the panel",
         [&] {
             host.tray().activated(QSystemTrayIcon::Trigger);
             ASSERT_TRUE(host.panel().isVisible());
             QTest::keyClick(host.panel().focusWidget(), Qt::Key_O, Qt::ControlModifier);
             host.panel().hide();
         }},
        {"the tray menu's Open Ruvel", [&] { host.tray().contextMenu()->actions().front()->trigger(); }},
        {"a second launch",
         [&] {
             QDBusMessage call = QDBusMessage::createMethodCall("net.tovan.ruvel", "/net/tovan/ruvel",
                                                                "org.freedesktop.Application", "Activate");
             call << QVariantMap();
             const QDBusPendingCall answer = second.asyncCall(call);
             ASSERT_TRUE(runUntil([&] { return answer.isFinished(); }));
             EXPECT_FALSE(answer.isError()) << answer.error().message().toStdString();
         }},
        {"a notification's click",
         [&] { seams.notifications->onResponse(NotificationResponse{NotificationResponse::Opened{}}); }},
        {"a notification's Open button",
         [&] { seams.notifications->onResponse(NotificationResponse{NotificationAction::openApp}); }},
    };
    ASSERT_NE(host.window(), nullptr);
    QWidget* window = host.window();
    auto* alert = new Alert<int>(*window, [](const int&) {
        return AlertContent{"Transcribe 1 recording again?", "", {{"Cancel", QMessageBox::RejectRole}}};
    });
    alert->request.set(1);
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QMessageBox* box = alert->box();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        box->showMinimized();
        window->showMinimized();
        elsewhere.show();
        // Asked again while it waits: what the last way left queued (the
        // panel hidden, the focus handed back) may activate another first.
        ASSERT_TRUE(runUntil([&] {
            elsewhere.activateWindow();
            return QApplication::activeWindow() == &elsewhere;
        }));

        way.open();
        EXPECT_EQ(host.window(), window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(alert->box(), box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isMinimized());
        EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == box; }));
    }
}

// A command of the tray panel, as a person gives it, and what it leads to.
struct PanelCommand {
    const char* name;
    // The one warning the panel shows; none for the panel's own rows.
    std::optional<Warning> warning;
    std::function<void(QWidget& panel)> give;
    // The pane the main window comes forward on; none for a command that
    // leads nowhere in the program.
    std::optional<MainPane> pane;
    // The start of the one call that shows the command reached its fake; none when the window alone shows it.
    std::optional<std::string> call;
    // The panel stays open: the command acts in place.
    bool inPlace = false;
    // The recorder refuses a start with this message before any picker; the panel shows it.
    std::optional<std::string> refusal;
};

void PrintTo(const PanelCommand& command, std::ostream* out) { *out << command.name; }

// A press and release where a person's pointer would give them: through the
// window system, so that an open popup takes them as it takes a person's.
void clickAsAPerson(QWidget& target) {
    QTest::mouseClick(target.window()->windowHandle(), Qt::LeftButton, {},
                      target.mapTo(target.window(), target.rect().center()));
}

QAbstractButton& warningControl(QWidget& panel) {
    auto* control = panel.findChild<QWidget*>("warningControl");
    EXPECT_NE(control, nullptr);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return *button;
    return *control->findChild<QAbstractButton*>();
}

void clickWarning(QWidget& panel) { clickAsAPerson(warningControl(panel)); }

void clickNamed(QWidget& panel, const char* name) {
    auto* row = panel.findChild<QAbstractButton*>(name);
    ASSERT_NE(row, nullptr) << name;
    clickAsAPerson(*row);
}

void key(QWidget& panel, Qt::Key key) { QTest::keyClick(panel.focusWidget(), key, Qt::ControlModifier); }

// A video mode chosen in the record button's menu.
void chooseVideo(QWidget& panel, const QString& title) {
    auto* menu = panel.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    for (QAction* item : menu->actions()) {
        if (item->text() == title) return item->trigger();
    }
    ADD_FAILURE() << title.toStdString();
}

Warning warningOf(WarningKind kind, WarningAction action, std::optional<ModelProvider> provider = std::nullopt) {
    return {kind, "A warning with its remedy", action, true, provider};
}

// The program with settings and an archive, its main window open on the
// Recordings pane and the panel shown over it from the tray.
class PanelCommands : public ModelOverArchive, public testing::WithParamInterface<PanelCommand> {
protected:
    ~PanelCommands() override { host.reset(); }

    void SetUp() override {
        make();
        host.emplace(*model, appearance, noBus());
        ASSERT_NE(host->window(), nullptr);
        model->pane.set(MainPane::recordings);
        // The panel reads the status again when it shows: the case's warning comes after that reading.
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        host->tray().activated(QSystemTrayIcon::Trigger);
        ASSERT_TRUE(host->panel().isVisible());
        const Timestamp reading(mark, 0);
        ASSERT_TRUE(until([&] { return model->snapshot.get() && model->snapshot.get()->takenAt == reading; }));
        if (GetParam().warning) model->warnings.set({*GetParam().warning});
        seams.recorder->refusal = GetParam().refusal;
        QApplication::processEvents();
    }

    // Runs the model's tasks and the widgets' events until `done`.
    bool until(const std::function<bool()>& done) {
        return executor.runUntil([&] {
            QApplication::processEvents();
            return done();
        });
    }

    Appearance appearance{noBus()};
    std::optional<AppHost> host;
};

// A command that leads to the main window, one of its panes, the archive or
// another program closes the panel before it acts, and what it opened takes
// the next click; a command that acts in place keeps the panel open.
TEST_P(PanelCommands, OneThatLeadsElsewhereClosesThePanelFirst) {
    const PanelCommand& command = GetParam();
    QWidget& panel = host->panel();
    command.give(panel);
    if (command.call) {
        const std::string name = command.call->substr(0, command.call->find('('));
        ASSERT_TRUE(until([&] { return seams.log->count(name) > 0; })) << *command.call;
        const std::vector<std::string> calls = seams.log->only({name});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls.front().starts_with(*command.call)) << calls.front();
    }
    if (command.inPlace) {
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), &panel);
        if (command.refusal) {
            auto* message = panel.findChild<QLabel*>("recordingMessage");
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(until([&] { return message->isVisible(); }));
            EXPECT_EQ(message->text().toStdString(), *command.refusal);
        }
        return;
    }
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    if (!command.pane) return;
    QWidget* window = host->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(until([&] { return QApplication::activeWindow() == window; }));
    EXPECT_EQ(model->pane.get(), *command.pane);
    SidebarRow* overview = nullptr;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        auto* row = dynamic_cast<SidebarRow*>(button);
        if (row && row->pane() == MainPane::overview) overview = row;
    }
    ASSERT_NE(overview, nullptr);
    clickAsAPerson(*overview);
    EXPECT_EQ(model->pane.get(), MainPane::overview) << "the window did not take the click";
}

const PanelCommand panelCommands[]{
    // Leading elsewhere.
    {.name = "OpenRuvel", .give = [](QWidget& panel) { clickNamed(panel, "openMain"); }, .pane = MainPane::recordings},
    {.name = "CtrlO", .give = [](QWidget& panel) { key(panel, Qt::Key_O); }, .pane = MainPane::recordings},
    {.name = "CtrlComma", .give = [](QWidget& panel) { key(panel, Qt::Key_Comma); }, .pane = MainPane::settings},
    {.name = "OpenArchive", .give = [](QWidget& panel) { clickNamed(panel, "openArchive"); }, .call = "openFolder("},
    {.name = "Diagnostics",
     .warning = warningOf(WarningKind::syncError, WarningAction::diagnostics),
     .give = clickWarning,
     .pane = MainPane::diagnostics},
    {.name = "ChangeKey",
     .warning = warningOf(WarningKind::modelKeyRejected, WarningAction::changeKey, ModelProvider::openai),
     .give = clickWarning,
     .pane = MainPane::settings},
    {.name = "AddKey",
     .warning = warningOf(WarningKind::noModelKey, WarningAction::addKey, ModelProvider::openai),
     .give = clickWarning,
     .pane = MainPane::settings},
    {.name = "Settings",
     .warning = warningOf(WarningKind::archiveProblem, WarningAction::openSettings),
     .give = clickWarning,
     .pane = MainPane::settings},
    {.name = "DownloadSpeechModel",
     .warning = warningOf(WarningKind::speechModelMissing, WarningAction::downloadSpeechModel),
     .give = clickWarning,
     .pane = MainPane::settings},
    {.name = "LogIn",
     .warning = warningOf(WarningKind::notLoggedIn, WarningAction::logIn),
     .give = clickWarning,
     .call = "login"},
    {.name = "NotificationSettings",
     .warning = warningOf(WarningKind::notificationsOff, WarningAction::openNotificationSettings),
     .give = clickWarning,
     .call = "openSettings(notifications)"},
    {.name = "PrivacySettings",
     .warning = warningOf(WarningKind::microphoneRefused, WarningAction::openPrivacySettings),
     .give = clickWarning,
     .call = "openSettings(sound)"},
    {.name = "RecordTheScreen",
     .give = [](QWidget& panel) { chooseVideo(panel, "Audio and screen"); },
     .call = "start(screen)"},
    {.name = "RecordAWindow",
     .give = [](QWidget& panel) { chooseVideo(panel, "Audio and window…"); },
     .call = "start(window)"},
    // Acting in place.
    {.name = "SyncNow",
     .give = [](QWidget& panel) { clickNamed(panel, "syncButton"); },
     .call = "sync(full: false, origin: user)",
     .inPlace = true},
    {.name = "WarningSyncNow",
     .warning = warningOf(WarningKind::noRecentSync, WarningAction::syncNow),
     .give = clickWarning,
     .call = "sync(full: false, origin: user)",
     .inPlace = true},
    {.name = "Retry",
     .warning = warningOf(WarningKind::transcriptionsFailed, WarningAction::retry),
     .give = clickWarning,
     .call = "retryFailed(origin: user)",
     .inPlace = true},
    {.name = "RemoveOldAgent",
     .warning = warningOf(WarningKind::legacyAgent, WarningAction::removeLegacyAgent),
     .give = clickWarning,
     .inPlace = true},
    {.name = "RecordSound",
     .give = [](QWidget& panel) { clickNamed(panel, "recordButton"); },
     .call = "start(audio)",
     .inPlace = true},
    // A video's start refused before its picker: the panel stays, saying why.
    {.name = "RecordTheScreenRefused",
     .give = [](QWidget& panel) { chooseVideo(panel, "Audio and screen"); },
     .call = "start(screen)",
     .inPlace = true,
     .refusal = "A recording is being saved"},
    {.name = "RecordAWindowRefused",
     .give = [](QWidget& panel) { chooseVideo(panel, "Audio and window…"); },
     .call = "start(window)",
     .inPlace = true,
     .refusal = "A recording is being saved"},
};

INSTANTIATE_TEST_SUITE_P(Panel, PanelCommands, testing::ValuesIn(panelCommands),
                         [](const testing::TestParamInfo<PanelCommand>& command) { return command.param.name; });

// The same warning's button in the window's Overview leaves the window open.
TEST_F(AppHostTest, AWarningOfTheOverviewLeadsElsewhereWithItsWindowOpen) {
    ASSERT_NE(host.window(), nullptr);
    QWidget* window = host.window();
    model.warnings.set({warningOf(WarningKind::syncError, WarningAction::diagnostics)});
    QAbstractButton* control = nullptr;
    ASSERT_TRUE(runUntil([&] {
        control = window->findChild<QAbstractButton*>("warningControl");
        return control && control->isVisible();
    }));
    clickAsAPerson(*control);
    EXPECT_EQ(model.pane.get(), MainPane::diagnostics);
    EXPECT_EQ(host.window(), window);
    EXPECT_TRUE(window->isVisible());
}

// An opening asked for before the host existed opens the window at once,
// shown and active, even where a tray keeps it closed otherwise.
TEST(AppHostPending, AnOpeningAskedForBeforeTheHostOpensTheWindowActive) {
    TempDir temp;
    FakeSeams seams;
    AppModel model{{{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}}, seams.make(nullptr)};
    model.openMain(MainPane::recordings);
    ASSERT_TRUE(model.openMainPending);
    Appearance appearance{noBus()};
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure();
    FakeStatusNotifierWatcher watcher(bus.address());
    ASSERT_EQ(watcher.failure(), "");
    AppHost host{model, appearance, bus.connection()};
    ASSERT_NE(host.window(), nullptr);
    EXPECT_FALSE(model.openMainPending);
    EXPECT_TRUE(host.window()->isVisible());
    EXPECT_FALSE(host.window()->isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.window()));
    EXPECT_EQ(model.pane.get(), MainPane::recordings);
}

TEST(SingleInstance, WithoutASessionBusTheProgramRunsUnguarded) {
    int activations = 0;
    SingleInstance instance(noBus(), [&] { ++activations; });
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::unguarded);
}

}  // namespace
}  // namespace ruvel::test
