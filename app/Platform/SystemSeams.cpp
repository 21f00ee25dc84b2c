#include "Platform/SystemSeams.h"

#include <QDBusConnection>
#include <memory>
#include <utility>

#include "Platform/AutostartLoginItem.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/DesktopSystemSettings.h"
#include "Platform/LogindSleepMonitor.h"
#include "Platform/QtDesktop.h"
#include "Platform/QtMediaEngine.h"
#include "Recorder/Recorder.h"
#include "Shell/CoreCoordinator.h"
#include "Shell/CoreRecorder.h"
#include "capture/FfmpegMovie.h"
#include "capture/PulseAudioDevices.h"
#include "capture/ScreenBackend.h"
#ifdef RUVEL_SPEECH_ENGINE_BUILT
#include "speech/WhisperEngine.h"
#endif

namespace ruvel {

namespace {

// Until the application has its window and display chooser, a pick on the X
// server is cancelled; the desktop portal shows a dialog of its own.
class CancellingChooser final : public ScreenChooser {
public:
    void choose(ContentFilter::Kind, std::vector<ScreenChoice>, std::stop_token,
                std::function<void(std::optional<std::size_t>)> done) override {
        done(std::nullopt);
    }
};

}  // namespace

AppSeams systemSeams(const Environment& environment) {
    AppSeams seams;
    seams.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
        return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
    };
    seams.makeRecorder = [environment](RecorderInputs inputs) {
        // The program's coordinator is always the core's.
        auto* coordinator = dynamic_cast<CoreCoordinator*>(inputs.coordinator);
        ScreenBackend screen = chooseScreenBackend(environment, std::make_shared<CancellingChooser>());
        RecorderDevices devices{std::make_shared<PulseAudioDevices>(), std::move(screen.picker),
                                std::move(screen.source), FfmpegMovie::makeSink};
        return std::make_unique<CoreRecorder>(
            Recorder::create(inputs.executor, coordinator ? coordinator->core() : nullptr, inputs.clock,
                             std::move(inputs.notify), std::move(devices)));
    };
    seams.services = {std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus()),
                      std::make_unique<QtMediaEngine>(),
                      std::make_unique<AutostartLoginItem>(environment),
                      std::make_shared<ProcessRunner>(),
                      std::make_shared<LogindSleepMonitor>(QDBusConnection::systemBus()),
                      std::make_unique<QtDesktop>(QDBusConnection::sessionBus())};
    seams.systemSettings = std::make_unique<DesktopSystemSettings>(environment);
#ifdef RUVEL_SPEECH_ENGINE_BUILT
    seams.speechEngine = [](SpeechModelFolder folder) {
        return std::make_shared<const WhisperEngine>(std::move(folder));
    };
#endif
    return seams;
}

}  // namespace ruvel
