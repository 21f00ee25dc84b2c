#pragma once
// A meeting recorder that records its calls in the shared call log. A start
// is refused with a scripted message or, for a video, shows its picker; its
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
    // A start refused before any picker, with this message; none: a start of
    // a video shows its picker (and keeps it shown).
    std::optional<std::string> refusal;
    MeetingRecorder::FinishedHandler onFinished;

    // Lets the stops in progress return.
    void finishStop();

    // The state the test publishes.
    Published<RecordingSession> sessionValue;
    Published<std::optional<RecordingText>> textValue;
    Published<bool> isStartingValue{false};
    Published<bool> pickingValue{false};
    Published<std::optional<std::string>> messageValue;
    Published<float> levelValue{0};
    Published<CapturePermissions> permissionsValue;

    const Published<RecordingSession>& session() const override { return sessionValue; }
    const Published<std::optional<RecordingText>>& text() const override { return textValue; }
    const Published<bool>& isStarting() const override { return isStartingValue; }
    const Published<bool>& picking() const override { return pickingValue; }
    const Published<std::optional<std::string>>& message() const override { return messageValue; }
    const Published<float>& level() const override { return levelValue; }
    const Published<CapturePermissions>& permissions() const override { return permissionsValue; }

    void setOnFinished(FinishedHandler handler) override { onFinished = std::move(handler); }

    void refreshPermissions() override { log_->add("refreshPermissions"); }
    Task<void> start(RecordingMode mode) override;
    void pause() override { log_->add("pause"); }
    void resume() override { log_->add("resume"); }
    Task<void> stop(RecordingEnd reason) override;
    Task<void> recoverAtLaunch() override;

private:
    std::shared_ptr<CallLog> log_;
    std::shared_ptr<Completion<void>> stopped_;
};

}  // namespace ruvel::test
