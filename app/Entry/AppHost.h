#pragma once
// The program around its application model: the tray icon with its menu,
// the panel it opens, the main window "main", the orderly quit and the
// reopen. The panel and the window are hosts: what they show comes from
// their own views: the panel holds the menu view. Made once on the GUI thread after the model; the model
// outlives it.
//
// The tray icon is shown at launch even without a tray, so a tray that
// starts later finds it; without a tray at launch the main window opens.
// Its menu's "Sync now" is disabled while it cannot start a sync.
// The window is made when opened and destroyed when closed, telling the
// model each close once; every opening shows it restored from minimised,
// raised and active, with its open alert above it. Ctrl+, opens the
// settings and Ctrl+Q quits, in the panel and in the window.

#include <QDBusConnection>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Published.h"
#include "Shell/AppModel.h"
#include "Shell/QuitController.h"
#include "Theme/Appearance.h"

namespace ruvel {

class AppHost {
public:
    static constexpr QSize windowSize{1040, 640};

    // `bus` is the session bus, where a desktop's tray runs its watcher.
    AppHost(AppModel& model, Appearance& appearance, const QDBusConnection& bus);
    // Closes the window while the model still exists.
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    // Asks for the orderly quit; the event loop ends once it is answered.
    void requestQuit();
    // Another launch, or the desktop, asks for the program: the main window
    // comes forward on the pane it shows.
    void reopen();
    // The session ends (X11 session management's commit-data request).
    void commitData();

    // The process may end in order: no quit left a job running.
    bool mayEndInOrder() const { return !quit_.terminating() || quit_.jobEnded(); }

    QSystemTrayIcon& tray() { return tray_; }
    QWidget& panel() { return *panel_; }
    // None while closed.
    QWidget* window() const { return window_; }

private:
    void openWindow();
    // Beside the tray icon, or the click point where the tray tells no icon rectangle.
    void togglePanel(const QRect& icon, QPoint click);
    void renewTray();
    void addSettingsShortcut(QWidget& widget);

    AppModel& model_;
    Appearance& appearance_;
    QuitController quit_;
    QMenu menu_;
    QAction* sync_;
    QSystemTrayIcon tray_;
    std::unique_ptr<QWidget> panel_;
    QPointer<QWidget> window_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
