/*
 * Adapts the core's `Recorder` to the `MeetingRecorder` interface, keeping no state of its own
 * beyond the shared pointer, so observers and callers deal with the recorder's own values and
 * tasks.
 */
#pragma once
// The program's meeting recorder: every call goes to the core's Recorder.

#include <memory>

#include "Recorder/Recorder.h"
#include "Shell/MeetingRecorder.h"

namespace ruvel {

class CoreRecorder final : public MeetingRecorder {
public:
    // `recorder` must not be null, because every method dereferences it unchecked.
    explicit CoreRecorder(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

    // These references lead into the recorder itself, so a change there is seen without any
    // copying here; they are good only while it lives.
    const Published<RecordingSession>& session() const override { return recorder_->session(); }
    const Published<std::optional<RecordingText>>& text() const override { return recorder_->text(); }
    const Published<bool>& isStarting() const override { return recorder_->isStarting(); }
    const Published<bool>& picking() const override { return recorder_->picking(); }
    const Published<std::optional<std::string>>& message() const override { return recorder_->message(); }
    const Published<float>& level() const override { return recorder_->level(); }
    const Published<CapturePermissions>& permissions() const override { return recorder_->permissions(); }

    // Assigns the recorder's single handler, so a second call replaces the first.
    void setOnFinished(FinishedHandler handler) override { recorder_->onFinished = std::move(handler); }

    void refreshPermissions() override { recorder_->refreshPermissions(); }
    // Not a coroutine itself: it hands back the recorder's task for the caller to await.
    Task<void> start(RecordingMode mode) override { return recorder_->start(mode); }
    void pause() override { recorder_->pause(); }
    void resume() override { recorder_->resume(); }
    Task<void> stop(RecordingEnd reason) override { return recorder_->stop(reason); }
    Task<void> recoverAtLaunch() override { return recorder_->recoverAtLaunch(); }

private:
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace ruvel
