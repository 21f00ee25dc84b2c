#include "Entry/Application.h"

#include <QApplication>

#include "Base/Environment.h"
#include "Platform/QtMediaEngine.h"
#include "Platform/QuitSignals.h"
#include "Platform/SystemSeams.h"
#include "Shell/AppModel.h"

namespace ruvel {

int runApplication(int& argc, char** argv) {
    QuitSignals quitSignals;
    preferFfmpegMediaBackend();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Ruvel");
    QApplication::setDesktopFileName("net.tovan.ruvel");
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    quitSignals.watch();
    const Environment environment = processEnvironment();
    AppModel model(environment, systemSeams(environment));
    return QApplication::exec();
}

}  // namespace ruvel
