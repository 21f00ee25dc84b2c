#include "Entry/Application.h"

#include <QApplication>

#include "Platform/QtMediaEngine.h"

namespace ruvel {

int runApplication(int& argc, char** argv) {
    preferFfmpegMediaBackend();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Ruvel");
    QApplication::setDesktopFileName("net.tovan.ruvel");
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

}  // namespace ruvel
