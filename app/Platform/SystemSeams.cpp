#include "Platform/SystemSeams.h"

#include <QDBusConnection>
#include <memory>
#include <utility>

#include "Platform/AutostartLoginItem.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/DesktopUrlOpener.h"
#include "Platform/LogindSleepMonitor.h"
#include "Recorder/Recorder.h"
#include "Shell/CoreCoordinator.h"
#include "Shell/CoreRecorder.h"
#include "capture/PulseAudioDevices.h"
#ifdef RUVEL_SPEECH_ENGINE_BUILT
#include "speech/WhisperEngine.h"
#endif

namespace ruvel {

namespace {

class KeptPlayer final : public Player {
public:
    void load(const std::filesystem::path& file, double at, bool play) override {
        url.set(file);
        time.set(at);
        isPlaying.set(play);
    }
    void pause() override { isPlaying.set(false); }
    void stop() override {
        url.set(std::nullopt);
        time.set(0);
        isPlaying.set(false);
    }
};

}  // namespace

AppSeams systemSeams(const Environment& environment) {
    AppSeams seams;
    seams.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
        return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
    };
    seams.makeRecorder = [](RecorderInputs inputs) {
        // The program's coordinator is always the core's.
        auto* coordinator = dynamic_cast<CoreCoordinator*>(inputs.coordinator);
        return std::make_unique<CoreRecorder>(
            Recorder::create(inputs.executor, coordinator ? coordinator->core() : nullptr, inputs.clock,
                             std::move(inputs.notify), RecorderDevices{std::make_shared<PulseAudioDevices>()}));
    };
    seams.services = {std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus()),
                      std::make_unique<KeptPlayer>(), std::make_unique<AutostartLoginItem>(environment),
                      std::make_shared<ProcessRunner>(),
                      std::make_shared<LogindSleepMonitor>(QDBusConnection::systemBus())};
    seams.urlOpener = std::make_unique<DesktopUrlOpener>();
#ifdef RUVEL_SPEECH_ENGINE_BUILT
    seams.speechEngine = [](SpeechModelFolder folder) {
        return std::make_shared<const WhisperEngine>(std::move(folder));
    };
#endif
    return seams;
}

}  // namespace ruvel
