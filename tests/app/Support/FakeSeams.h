#pragma once
// The application model's seams, every one a fake over one shared call log.
// make() gives the bundle the model takes; the pointers below reach the fakes
// while the model lives, and the fakes record what the model handed them.

#include <memory>
#include <optional>
#include <string>

#include "Jobs/ProcessRunner.h"
#include "Shell/AppSeams.h"
#include "Support/CallLog.h"
#include "Support/FakeCoordinator.h"
#include "Support/FakeDesktop.h"
#include "Support/FakeLoginItem.h"
#include "Support/FakeMediaEngine.h"
#include "Support/FakeNotificationCentre.h"
#include "Support/FakeRecorder.h"
#include "Support/FakeSystemSettings.h"

namespace ruvel::test {

// Answers each command with `result` and records it.
class FakeProcessRunner final : public ProcessRunning {
public:
    explicit FakeProcessRunner(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    ProcessResult result{0, "LoadState=not-found\nActiveState=inactive\nExecMainStatus=0\n", ""};

    ProcessResult run(const ProcessCommand& command, std::stop_token) override {
        log_->add("run(" + command.description() + ")");
        return result;
    }

private:
    std::shared_ptr<CallLog> log_;
};

class FakeSeams {
public:
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>(log);

    // Made by the model: none until then, and none without settings.
    FakeCoordinator* coordinator = nullptr;
    FakeRecorder* recorder = nullptr;
    // Made with the bundle.
    FakeNotificationCentre* notifications = nullptr;
    FakeMediaEngine* mediaEngine = nullptr;
    FakeLoginItem* loginItem = nullptr;
    FakeDesktop* desktop = nullptr;
    // The test reports sleep and wake through it.
    std::shared_ptr<SleepMonitor> sleepMonitor = std::make_shared<SleepMonitor>();
    FakeSystemSettings* systemSettings = nullptr;

    // What the model gave the coordinator and the recorder.
    std::optional<SyncCoordinator::Dependencies> dependencies;
    Coordinator* recorderCoordinator = nullptr;
    std::function<Task<void>(NotificationKind)> recorderNotify;

    // The bundle over `executor`, or over the GUI thread when none is given.
    AppSeams make(Executor* executor);

    // A window opener for the model that logs "openWindow(<window>)".
    std::function<void(const std::string& window)> windowOpener() const {
        return [calls = log](const std::string& window) { calls->add("openWindow(" + window + ")"); };
    }
};

}  // namespace ruvel::test
