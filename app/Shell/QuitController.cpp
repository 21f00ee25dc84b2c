/*
 * Defers a quit while a recording or job is in hand. request() spawns quitting(), which stops the
 * recorder first and then starts waitForJob() and waitForDeadline() side by side; whichever calls
 * answer() first sends the reply.
 */
#include "Shell/QuitController.h"

#include <utility>

#include "Base/Log.h"

namespace ruvel {

QuitController::QuitController(Executor& executor, std::function<void()> reply)
    : executor_(executor), reply_(std::move(reply)) {}

QuitController::Reply QuitController::request(MeetingRecorder& recorder, Coordinator* coordinator, bool jobRunning) {
    const bool recorderBusy = isBusy(recorder);
    if (!recorderBusy && !jobRunning) return Reply::now;
    if (!coordinator) return Reply::now;
    if (terminating_) return Reply::later;
    // Set before the spawn, so a repeated request returns later instead of starting a second quit.
    terminating_ = true;
    Log::app.info("quitting once the %{public}s ends", recorderBusy ? "recording" : "running job");
    spawn(executor_, std::weak_ptr<const void>(lifetime_), quitting(recorder, *coordinator, recorderBusy));
    return Reply::later;
}

Task<void> QuitController::quitting(MeetingRecorder& recorder, Coordinator& coordinator, bool stopRecording) {
    coordinator.beginQuitting();
    if (stopRecording) co_await recorder.stop(RecordingEnd::quit);
    const std::weak_ptr<const void> owner(lifetime_);
    spawn(executor_, owner, waitForJob(coordinator));
    spawn(executor_, owner, waitForDeadline());
}

Task<void> QuitController::waitForJob(Coordinator& coordinator) {
    Coordinator* const cancelled = &coordinator;
    auto cancelAndWait = [cancelled] { cancelled->cancelAndWait(); };
    co_await workers_.call(std::move(cancelAndWait));
    // Set before answer(), so jobEnded() already holds when reply_ runs; after a deadline reply it
    // still turns true here.
    jobEnded_ = true;
    answer();
}

Task<void> QuitController::waitForDeadline() {
    co_await sleep(jobDeadline);
    answer();
}

void QuitController::answer() {
    // The later of the two waits finds the flag set and returns.
    if (std::exchange(replied_, true)) return;
    reply_();
}

}  // namespace ruvel
