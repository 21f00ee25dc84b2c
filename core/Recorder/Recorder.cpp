#include "Recorder/Recorder.h"

#include <utility>
#include <variant>

#include "Base/Log.h"
#include "Record/CaptureError.h"
#include "Recorder/RecordingRun.h"

namespace ruvel {

std::shared_ptr<Recorder> Recorder::create(Executor& executor, std::shared_ptr<SyncCoordinator> coordinator,
                                           WallClock clock, NotifyHandler notify, RecorderDevices devices) {
    return std::shared_ptr<Recorder>(
        new Recorder(executor, std::move(coordinator), std::move(clock), std::move(notify), std::move(devices)));
}

Recorder::Recorder(Executor& executor, std::shared_ptr<SyncCoordinator> coordinator, WallClock clock,
                   NotifyHandler notify, RecorderDevices devices)
    : executor_(executor),
      coordinator_(std::move(coordinator)),
      clock_(std::move(clock)),
      notify_(std::move(notify)),
      devices_(std::move(devices)),
      picking_(*devices_.picker) {}

Recorder::~Recorder() = default;

Task<void> Recorder::ignoreReport(JobReport) { co_return; }

bool Recorder::isBusy() const {
    return isStarting_.get() || !std::holds_alternative<RecordingSession::Idle>(session_.get().state) || stopping_;
}

void Recorder::updateText() {
    const Timestamp now = clock_.now();
    text_.set(RecordingText::of(session_.get(), now));
    elapsed_.set(Duration::seconds(session_.get().elapsed(now).wholeSeconds()));
}

void Recorder::refreshPermissions() {
    CapturePermissions read = permissions_.get();
    read.read(devices_.audio->microphonePermission(), devices_.screen->preflight());
    permissions_.set(read);
}

Task<void> Recorder::start(RecordingMode mode) { co_await spawn(executor_, weak_from_this(), starting(mode)); }

Task<void> Recorder::starting(RecordingMode mode) {
    if (!coordinator_) co_return;
    // Not while a save still runs either: the new recording's stop would only
    // wait for that save. Its controls may be back already while the save
    // hands its report on, so the refusal says why.
    if (stopping_) {
        message_.set(std::string(RecordingText::beingSaved));
        co_return;
    }
    if (isBusy()) co_return;
    isStarting_.set(true);
    message_.set(std::nullopt);
    // There is no prompt to show here: asking reads again.
    co_await readPermissions();
    if (permissions_.get().refusesStart()) {
        Log::record.notice("recording refused: the microphone is not allowed");
        isStarting_.set(false);
        co_return;
    }
    // Owns the picked content until the run takes it; let go as it goes.
    std::optional<PickedContent> picked;
    if (hasVideo(mode)) {
        pickStop_.emplace();
        picked = co_await picking_.pick(mode, pickStop_->get_token());
        pickStop_.reset();
        if (!picked) {
            isStarting_.set(false);
            co_return;
        }
    }
    std::optional<std::uint64_t> free;
    if (picked) free = co_await archiveFreeBytes();
    const std::shared_ptr<SyncCoordinator> coordinator = coordinator_;
    auto begin = [coordinator, mode, free] { return coordinator->beginRecording(mode, free); };
    const JobReport report = co_await workers_.call(std::move(begin));
    if (!report.recording) {
        picked.reset();
        message_.set(report.problem ? std::optional(report.problem->description()) : std::nullopt);
        isStarting_.set(false);
        co_return;
    }
    const TaskHandle<void> running =
        spawn(executor_, weak_from_this(), run(*report.recording, mode, std::move(picked)));
    running_ = running;
    co_await running;
    running_.reset();
    isStarting_.set(false);
}

void Recorder::pause() {
    if (!active_) return;
    if (!changeSession([&](RecordingSession& session) { return session.pause(clock_.now()); })) return;
    endStretch(*active_);
    level_.set(0);
    updateText();
}

void Recorder::resume() {
    if (!active_) return;
    if (!changeSession([&](RecordingSession& session) { return session.resume(clock_.now()); })) return;
    updateText();
    capture(active_, false);
}

Task<void> Recorder::stop(RecordingEnd end) {
    // A start whose capture is being made: its recording begins, and this stop ends it.
    if (!stopping_ && !active_ && running_) {
        const TaskHandle<void> running = *running_;
        co_await running;
    }
    if (!stopping_) {
        if (!active_) {
            // A start waiting on the picker ends as if the user cancelled the pick.
            if (pickStop_) pickStop_->request_stop();
            co_return;
        }
        if (!changeSession([&](RecordingSession& session) { return session.finish(end, clock_.now()); })) co_return;
        stopping_ = spawn(executor_, saving(shared_from_this(), std::exchange(active_, nullptr), end));
    }
    const TaskHandle<void> saved = *stopping_;
    co_await saved;
}

Task<void> Recorder::saving(std::shared_ptr<Recorder> self, std::shared_ptr<Active> active, RecordingEnd end) {
    co_await self->save(std::move(active), end);
    // Cleared by the save itself, so a stop whose caller went away still ends it.
    self->stopping_.reset();
}

Task<void> Recorder::stopping(std::shared_ptr<Recorder> self, RecordingEnd end) { co_await self->stop(end); }

Task<void> Recorder::recoverAtLaunch() { co_await spawn(executor_, weak_from_this(), recovering()); }

Task<void> Recorder::readPermissions() {
    auto reading = [audio = devices_.audio, screen = devices_.screen] {
        return std::pair(audio->microphonePermission(), screen->preflight());
    };
    const std::pair<PermissionState, bool> now = co_await workers_.call(std::move(reading));
    CapturePermissions read = permissions_.get();
    read.read(now.first, now.second);
    permissions_.set(read);
}

Task<void> Recorder::recovering() {
    // On a worker: the first use of the devices loads their module.
    auto remove = [audio = devices_.audio] { return audio->removeLeftovers(); };
    const int removed = co_await workers_.call(std::move(remove));
    if (removed > 0) Log::record.notice("removed %{public}ld capture device(s) left by a crash", removed);
    co_await readPermissions();
    if (!coordinator_) co_return;
    const std::shared_ptr<SyncCoordinator> coordinator = coordinator_;
    auto recover = [coordinator] { return coordinator->recoverRecordings(); };
    JobReport report = co_await workers_.call(std::move(recover));
    if (report.finished.empty()) co_return;
    co_await onFinished(std::move(report));
}

}  // namespace ruvel
