/*
 * Stops wait together on one completion until finishStop releases them, while a start only
 * publishes its scripted outcome.
 */
#include "Support/FakeRecorder.h"

#include <string>

namespace ruvel::test {

void FakeRecorder::finishStop() {
    // The member is emptied first, so a stop begun by a resumed caller waits on a new completion.
    if (stopped_) std::exchange(stopped_, nullptr)->callback()();
}

Task<void> FakeRecorder::start(RecordingMode mode) {
    log_->add("start(" + std::string(recordingModeTable.toRaw(mode)) + ")");
    if (refusal) {
        messageValue.set(refusal);
    } else if (hasVideo(mode)) {
        pickingValue.set(true);
    }
    co_return;
}

Task<void> FakeRecorder::stop(RecordingEnd reason) {
    log_->add("stop(" + std::string(recordingEndTable.toRaw(reason)) + ")");
    if (!stopped_) stopped_ = std::make_shared<Completion<void>>();
    // The local copy outlives finishStop's emptying of the member.
    const std::shared_ptr<Completion<void>> waiting = stopped_;
    co_await *waiting;
}

Task<void> FakeRecorder::recoverAtLaunch() {
    log_->add("recoverAtLaunch");
    if (recovered && onFinished) co_await onFinished(*recovered);
}

}  // namespace ruvel::test
