/*
 * Fills the application model's seams with this computer's implementations. The coordinator, the
 * recorder and the speech engine are given as functions, run when the model asks for them; the
 * services and the system settings are made here, during the call.
 */
#include "Platform/SystemSeams.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <memory>
#include <utility>

#include "Platform/AutostartLoginItem.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/DesktopSystemSettings.h"
#include "Platform/LoadedModule.h"
#include "Platform/LogindSleepMonitor.h"
#include "Platform/QtDesktop.h"
#include "Platform/ScreenChooserDialog.h"
#include "Recorder/Recorder.h"
#include "Shell/CoreCoordinator.h"
#include "Shell/CoreRecorder.h"

namespace ruvel {

AppSeams systemSeams(const Environment& environment, std::shared_ptr<LogindSleepMonitor> sleepMonitor) {
    AppSeams seams;
    seams.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
        return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
    };
    // Copies the environment, since the function may run after the caller's reference has gone.
    seams.makeRecorder = [environment](RecorderInputs inputs) {
        // The program's coordinator is always the core's.
        auto* coordinator = dynamic_cast<CoreCoordinator*>(inputs.coordinator);
        // Runs with the recorder's making, when the application object must exist: it is
        // dereferenced here, and the chooser's dialogs are made on its thread.
        ScreenBackend screen = loadedScreenBackend(
            screenBackendModule, environment, std::make_shared<DialogScreenChooser>(*QCoreApplication::instance()));
        RecorderDevices devices{.audio = loadedAudioDevices(audioDevicesModule),
                                .picker = std::move(screen.picker),
                                .screen = std::move(screen.source),
                                .movieSink = loadedMovieSinks(movieModule)};
        // The recorder gets the core behind the coordinator, or null when the inputs carry no
        // CoreCoordinator.
        return std::make_unique<CoreRecorder>(
            Recorder::create(inputs.executor, coordinator ? coordinator->core() : nullptr, inputs.clock,
                             std::move(inputs.notify), std::move(devices)));
    };
    // Matched by position, so the order here has to follow that of the services' declaration. Both
    // users of the session bus get the same shared connection.
    seams.services = {std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus()),
                      loadedMediaEngine(playerModule),
                      std::make_unique<AutostartLoginItem>(environment),
                      std::make_shared<ProcessRunner>(),
                      std::move(sleepMonitor),
                      std::make_unique<QtDesktop>(QDBusConnection::sessionBus())};
    seams.systemSettings = std::make_unique<DesktopSystemSettings>(environment);
#ifdef RUVEL_SPEECH_ENGINE_BUILT
    // Without this macro the seam keeps the value AppSeams gives it by default.
    seams.speechEngine = [](SpeechModelFolder folder) { return loadedSpeechEngine(speechModule, std::move(folder)); };
#endif
    return seams;
}

}  // namespace ruvel
