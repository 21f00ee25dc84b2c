#include "Entry/AppHost.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include "Entry/TrayText.h"
#include "Panel/JobControls.h"
#include "Panel/MenuView.h"
#include "Panel/PanelPlacement.h"
#include "Theme/MarkShape.h"
#include "Window/MainWindow.h"

namespace ruvel {

namespace {

// A popup closes on a click elsewhere; Wayland gives a popup no place
// without a parent surface, so there the panel is a tool window that hides
// when it loses activation.
std::unique_ptr<QWidget> makePanel(AppModel& model, std::function<void()> quit) {
    const bool wayland = QGuiApplication::platformName().startsWith("wayland");
    auto panel = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | (wayland ? Qt::Tool : Qt::Popup));
    panel->setObjectName("panel");
    panel->setAccessibleName(MarkShape::accessibleName);
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* menu = new MenuView(model, std::move(quit), panel.get());
    layout->addWidget(menu);
    // Its keys work while the panel shows: the popup gives the focus to its focus widget.
    panel->setFocusProxy(menu);
    menu->setFocus();
    if (wayland) {
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, panel.get(), [panel = panel.get()] {
            if (panel->isVisible() && !panel->isActiveWindow()) panel->hide();
        });
    }
    return panel;
}

// Whether a tray shows the icon. A status-notifier watcher on the session
// bus is the desktop's tray, asked over the program's connection; only
// without one does Qt's check run, which opens a bus connection of its own
// for the question (milliseconds of every start) and also knows the X11
// tray.
bool trayAvailable(const QDBusConnection& bus) {
    if (bus.isConnected() && bus.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher")) return true;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Shown, not minimised, above the other windows and active.
void bringForward(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

AppHost::AppHost(AppModel& model, Appearance& appearance, const QDBusConnection& bus)
    : model_(model), appearance_(appearance), quit_(model.executor(), [] { QCoreApplication::quit(); }) {
    menu_.addAction("Open Ruvel", [this] { model_.openMain(std::nullopt); });
    sync_ = menu_.addAction("Sync now", [this] { model_.syncNow(); });
    menu_.addAction("Quit Ruvel", [this] { requestQuit(); });
    tray_.setContextMenu(&menu_);
    QObject::connect(&tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePanel(tray_.geometry(), QCursor::pos());
    });
    QObject::connect(&appearance_, &Appearance::changed, &tray_, [this] { renewTray(); });
    auto renew = [this](const auto&) { renewTray(); };
    observations_.push_back(model_.running.subscribe(renew));
    observations_.push_back(model_.warnings.subscribe(renew));
    observations_.push_back(model_.recorder().session().subscribe(renew));
    observations_.push_back(model_.recorder().text().subscribe(renew));
    renewTray();
    tray_.show();
    // Made while the desktop's tray takes the item in: a click waits for the event loop anyway.
    panel_ = makePanel(model_, [this] { requestQuit(); });

    model_.openWindowAction = [this](const std::string&) { openWindow(); };
    if (std::exchange(model_.openMainPending, false)) openWindow();
    if (!trayAvailable(bus)) model_.openMain(std::nullopt);
}

AppHost::~AppHost() { delete window_.data(); }

void AppHost::requestQuit() {
    const bool jobRunning = model_.running.get().has_value();
    if (quit_.request(model_.recorder(), model_.coordinator(), jobRunning) == QuitController::Reply::now) {
        QCoreApplication::quit();
    }
}

void AppHost::reopen() {
    if (model_.openWindowAction) {
        model_.openWindowAction("main");
    } else {
        model_.openMainPending = true;
    }
}

void AppHost::commitData() { requestQuit(); }

void AppHost::openWindow() {
    if (!window_) {
        window_ = new QWidget;
        window_->setObjectName("main");
        window_->setWindowTitle(MarkShape::accessibleName);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MainWindow(model_));
        window_->setMinimumSize(window_->minimumSizeHint());
        window_->resize(windowSize);
        addSettingsShortcut(*window_);
        QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_), &QShortcut::activated,
                         [this] { requestQuit(); });
    }
    // Every way of opening ends here. A minimised window comes back: on a
    // desktop without a taskbar nothing else restores it. An alert open over
    // it, minimised with it, comes back above it and takes the keys.
    bringForward(*window_);
    for (QDialog* dialog : window_->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible()) bringForward(*dialog);
    }
}

void AppHost::togglePanel(const QRect& icon, QPoint click) {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    panel_->adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(icon.isEmpty() ? click : icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    panel_->move(screen ? panelPlace(icon, click, panel_->size(), screen->availableGeometry()) : click);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void AppHost::renewTray() {
    tray_.setIcon(MarkShape::templateImage(model_.iconState(), appearance_.scheme()));
    tray_.setToolTip(QString::fromStdString(trayToolTip(model_.recorder().text().get())));
    // Enabled as every other button of a sync is: not while a job runs, nor without settings.
    sync_->setEnabled(jobButtonState(JobKind::sync, model_.running.get(), model_.coordinator() != nullptr).enabled);
}

void AppHost::addSettingsShortcut(QWidget& widget) {
    QObject::connect(new QShortcut(QKeySequence("Ctrl+,"), &widget), &QShortcut::activated,
                     [this] { model_.openMain(MainPane::settings); });
}

}  // namespace ruvel
