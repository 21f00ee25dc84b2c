// The reference of AppBench and QuitBench: the least a Qt program does to
// be a tray application with a panel. A tray icon and an empty frameless
// popup 300 pixels wide that a click on the icon shows at the click point
// and a second click hides; SIGTERM quits it in order, through its event
// loop; nothing else.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// The handler only writes to the pipe that the event loop watches.
int quitPipe[2];

void quitSignalled(int) {
    const char byte = 0;
    (void)!::write(quitPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (::pipe2(quitPipe, O_CLOEXEC) != 0) return 1;
    QSocketNotifier quitting(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitting, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = quitSignalled;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) return 1;
    QWidget panel(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    panel.setFixedSize(300, 200);
    QPixmap image(22, 22);
    image.fill(Qt::black);
    QSystemTrayIcon tray{QIcon(image)};
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&panel](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        if (panel.isVisible()) {
            panel.hide();
        } else {
            panel.move(QCursor::pos());
            panel.show();
        }
    });
    tray.show();
    return QApplication::exec();
}
