#pragma once
// Saves the recording before the computer sleeps. While the recorder is busy
// (starting, or holding a recording) it holds logind's delay lock, since
// without it the system suspends at once and the recording's end is left to
// the recovery at the next launch. Before each sleep it awaits the recorder's
// stop for the sleep (which does nothing while idle) and only then releases
// the lock. A recording the user stops releases it too. Used on the GUI
// thread; the monitor, the recorder and the executor outlive it.

#include <memory>
#include <optional>

#include "Base/Executor.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Platform/LogindSleepMonitor.h"
#include "Shell/MeetingRecorder.h"

namespace ruvel {

class RecordingSleepGuard {
public:
    RecordingSleepGuard(LogindSleepMonitor& monitor, MeetingRecorder& recorder, Executor& executor);
    RecordingSleepGuard(const RecordingSleepGuard&) = delete;
    RecordingSleepGuard& operator=(const RecordingSleepGuard&) = delete;

private:
    void recorderChanged();
    Task<void> takeDelay();
    Task<void> saveBeforeSleep();

    LogindSleepMonitor& monitor_;
    MeetingRecorder& recorder_;
    Executor& executor_;
    std::optional<SleepDelay> delay_;
    bool asking_ = false;
    bool stoppingForSleep_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    Observation session_;
    Observation starting_;
    Observation sleep_;
};

}  // namespace ruvel
