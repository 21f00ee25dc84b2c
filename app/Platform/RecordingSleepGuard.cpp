#include "Platform/RecordingSleepGuard.h"

namespace ruvel {

RecordingSleepGuard::RecordingSleepGuard(LogindSleepMonitor& monitor, MeetingRecorder& recorder, Executor& executor)
    : monitor_(monitor), recorder_(recorder), executor_(executor) {
    session_ = recorder_.session().subscribe([this](const auto&) { recorderChanged(); });
    starting_ = recorder_.isStarting().subscribe([this](const auto&) { recorderChanged(); });
    sleep_ = monitor_.observe([this](SleepMonitor::Change change) {
        if (change == SleepMonitor::Change::willSleep) {
            spawn(executor_, std::weak_ptr<const void>(lifetime_), saveBeforeSleep());
        }
    });
    recorderChanged();
}

void RecordingSleepGuard::recorderChanged() {
    // A stop for the sleep releases the lock itself, once the recording is saved.
    if (stoppingForSleep_) return;
    if (!isBusy(recorder_)) {
        delay_.reset();
    } else if (!delay_ && !asking_) {
        spawn(executor_, std::weak_ptr<const void>(lifetime_), takeDelay());
    }
}

Task<void> RecordingSleepGuard::takeDelay() {
    asking_ = true;
    std::optional<SleepDelay> delay = co_await monitor_.delaySleep();
    asking_ = false;
    // A sleep announced meanwhile keeps the lock until its stop has saved the
    // recording; a recorder that ended meanwhile lets it go at once.
    if (stoppingForSleep_ || isBusy(recorder_)) delay_ = std::move(delay);
}

Task<void> RecordingSleepGuard::saveBeforeSleep() {
    stoppingForSleep_ = true;
    co_await recorder_.stop(RecordingEnd::sleep);
    stoppingForSleep_ = false;
    delay_.reset();
    recorderChanged();
}

}  // namespace ruvel
