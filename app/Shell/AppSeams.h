#pragma once
// Everything the application model reaches outside itself, in one bundle:
// the program passes its own (Platform), the tests their fakes.

#include <filesystem>
#include <functional>
#include <memory>

#include "Base/Executor.h"
#include "Base/Task.h"
#include "Jobs/SyncCoordinator.h"
#include "Notify/Notification.h"
#include "Shell/AppServices.h"
#include "Shell/Coordinator.h"
#include "Shell/MeetingRecorder.h"
#include "Shell/UrlOpener.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechModelFolder.h"
#include "Time/WallClock.h"

namespace ruvel {

// What the recorder is made from.
struct RecorderInputs {
    Coordinator* coordinator;  // none without settings
    WallClock clock;
    // Posts a notification; awaited by the recorder.
    std::function<Task<void>(NotificationKind kind)> notify;
    Executor& executor;
};

struct AppSeams {
    // Where the model's tasks run; none: the GUI thread, with the model as context.
    Executor* executor = nullptr;
    std::function<std::unique_ptr<Coordinator>(Config config, SyncCoordinator::Dependencies dependencies)>
        makeCoordinator;
    std::function<std::unique_ptr<MeetingRecorder>(RecorderInputs inputs)> makeRecorder;
    ServiceSeams services;
    std::unique_ptr<UrlOpener> urlOpener;
    // The speech engine of this computer over its model folder; null where none is built.
    std::function<std::shared_ptr<const SpeechEngine>(SpeechModelFolder folder)> speechEngine;
};

}  // namespace ruvel
