// The reference of AppBench: the least a Qt program does to be a tray
// application with a panel. A tray icon and an empty frameless popup 300
// pixels wide that a click on the icon shows at the click point and a
// second click hides; nothing else.

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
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
