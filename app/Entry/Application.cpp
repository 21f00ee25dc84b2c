#include "Entry/Application.h"

#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>
#include <cstdio>
#include <memory>
#include <thread>

#include "Base/Environment.h"
#include "Base/ScopeExit.h"
#include "Entry/AppHost.h"
#include "Platform/LoadedModule.h"
#include "Platform/QuitSignals.h"
#include "Platform/RecordingSleepGuard.h"
#include "Platform/SingleInstance.h"
#include "Platform/SystemSeams.h"
#include "Shell/AppModel.h"
#include "Theme/Appearance.h"

namespace ruvel {

int runApplication(int& argc, char** argv, const ApplicationStarted& started) {
    // The archive's scan reads on a dozen short-lived threads; an arena of
    // their own each would keep its freed pages after the scan, and
    // malloc_trim returns only the pages inside an arena, not past its end.
    ::mallopt(M_ARENA_MAX, 2);
    QuitSignals quitSignals;
    preferFfmpegMediaBackend();
    // The widgets draw in raster alone; so does a video's picture then
    // (QVideoFrame::toImage), which otherwise is converted in an OpenGL
    // context of its own that stays with its driver's threads and libraries
    // (LLVM's, on a machine without a graphics card) for the process's life:
    // some 80 MB once a video has played.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Fontconfig reads its configuration and font caches (milliseconds of
    // XML) when the first widget measures a text. A thread reads them while
    // this one connects to the display and the bus and loads the settings;
    // it starts after the program's last change to the environment, which
    // it reads.
    std::jthread fonts([] { FcInit(); });
    QApplication application(argc, argv);
    // The thread ends before the application, whose font database lets
    // fontconfig go, whichever way the function ends (a second copy returns
    // at once): a read still running then leaks what it built.
    const ScopeExit fontsRead([&fonts] {
        if (fonts.joinable()) fonts.join();
    });
    QApplication::setApplicationName("Ruvel");
    QApplication::setDesktopFileName("net.tovan.ruvel");
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before the settings are read: a second copy only brings the first forward.
    AppHost* host = nullptr;
    SingleInstance instance(QDBusConnection::sessionBus(), [&host] {
        if (host) host->reopen();
    });
    if (instance.claim() == SingleInstance::Claim::another) return 0;

    const Environment environment = processEnvironment();
    Appearance appearance(QDBusConnection::sessionBus());
    auto sleepMonitor = std::make_shared<LogindSleepMonitor>(QDBusConnection::systemBus());
    AppModel model(environment, systemSeams(environment, sleepMonitor));
    const RecordingSleepGuard sleepGuard(*sleepMonitor, model.recorder(), model.executor());
    // Read once, not once more by the first text alongside the thread.
    fonts.join();
    AppHost made(model, appearance, QDBusConnection::sessionBus());
    host = &made;
    quitSignals.watch([&made] { made.requestQuit(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest,
                     [&made](QSessionManager&) { made.commitData(); });
    if (started) started(model, made);
    const int status = QApplication::exec();
    if (!made.mayEndInOrder()) {
        // The quit answered before the job ended: its thread would hold the
        // end. Every stored file is replaced atomically, so nothing is cut.
        std::fflush(nullptr);
        ::_exit(status);
    }
    host = nullptr;
    return status;
}

}  // namespace ruvel
