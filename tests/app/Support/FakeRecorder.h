#pragma once
// A meeting recorder that records its calls in the shared call log. Its
// recovery hands a scripted report to the finished handler; its stop returns
// only when the test finishes it.

#include <memory>
#include <optional>

#include "Base/Completion.h"
#include "Shell/MeetingRecorder.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeRecorder final : public MeetingRecorder {
public:
    explicit FakeRecorder(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    // What the recovery hands to the finished handler; none: nothing was recovered.
    std::optional<JobReport> recovered;
    MeetingRecorder::FinishedHandler onFinished;

    // Lets the stops in progress return.
    void finishStop();

    Published<RecordingSession>& session() override { return session_; }
    Published<std::optional<RecordingText>>& text() override { return text_; }
    Published<bool>& isStarting() override { return isStarting_; }
    Published<std::optional<std::string>>& message() override { return message_; }
    Published<float>& level() override { return level_; }
    Published<CapturePermissions>& permissions() override { return permissions_; }

    void setOnFinished(FinishedHandler handler) override { onFinished = std::move(handler); }

    void refreshPermissions() override { log_->add("refreshPermissions"); }
    Task<void> start(RecordingMode mode) override;
    void pause() override { log_->add("pause"); }
    void resume() override { log_->add("resume"); }
    Task<void> stop(RecordingEnd reason) override;
    Task<void> recoverAtLaunch() override;

private:
    std::shared_ptr<CallLog> log_;
    Published<RecordingSession> session_;
    Published<std::optional<RecordingText>> text_;
    Published<bool> isStarting_{false};
    Published<std::optional<std::string>> message_;
    Published<float> level_{0};
    Published<CapturePermissions> permissions_;
    std::shared_ptr<Completion<void>> stopped_;
};

}  // namespace ruvel::test
