#include "Entry/Application.h"

#include <QApplication>

namespace ruvel {

int runApplication(int& argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Ruvel");
    QApplication::setDesktopFileName("net.tovan.ruvel");
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

}  // namespace ruvel
