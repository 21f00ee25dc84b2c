/*
 * Builds the bundle of fakes, whose ownership passes to the bundle while raw pointers to them stay
 * here for the test. The coordinator and the recorder come later, when the model calls their
 * factories.
 */
#include "Support/FakeSeams.h"

#include <utility>

namespace ruvel::test {

AppSeams FakeSeams::make(Executor* executor) {
    AppSeams seams;
    seams.executor = executor;
    // The factories capture `this`, so this object must stay in place for as long as they can be
    // called.
    seams.makeCoordinator = [this](Config config, SyncCoordinator::Dependencies given) {
        dependencies = std::move(given);
        auto made = std::make_unique<FakeCoordinator>(log, std::move(config));
        coordinator = made.get();
        return made;
    };
    seams.makeRecorder = [this](RecorderInputs inputs) {
        recorderCoordinator = inputs.coordinator;
        recorderNotify = std::move(inputs.notify);
        auto made = std::make_unique<FakeRecorder>(log);
        recorder = made.get();
        return made;
    };
    auto centre = std::make_unique<FakeNotificationCentre>(log);
    notifications = centre.get();
    auto engine = std::make_unique<FakeMediaEngine>(log);
    mediaEngine = engine.get();
    auto item = std::make_unique<FakeLoginItem>(log);
    loginItem = item.get();
    auto opener = std::make_unique<FakeDesktop>(log);
    desktop = opener.get();
    // The moves leave the raw pointers taken above valid; the runner and the sleep monitor are
    // shared, not handed over.
    seams.services = {std::move(centre), std::move(engine), std::move(item), runner, sleepMonitor, std::move(opener)};
    auto settings = std::make_unique<FakeSystemSettings>(log);
    systemSettings = settings.get();
    seams.systemSettings = std::move(settings);
    return seams;
}

}  // namespace ruvel::test
