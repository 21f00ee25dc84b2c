#pragma once
// The meeting recorder as the application model and the views use it: the
// recording in hand, its texts and level, the capture permissions, and the
// requests to start, pause, resume and stop, and to recover what a crash left
// at launch. The program's is the core's Recorder, made with the capture
// backends; the tests fake it. Used on the GUI thread; its own failures are
// told through `message`, never thrown.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Base/Published.h"
#include "Base/Task.h"
#include "Jobs/JobReport.h"
#include "Record/CapturePermissions.h"
#include "Record/RecordingEnd.h"
#include "Record/RecordingMode.h"
#include "Record/RecordingSession.h"
#include "Record/RecordingText.h"

namespace ruvel {

class MeetingRecorder {
public:
    // Takes the report of a recording saved, ended by itself or recovered at launch.
    using FinishedHandler = std::function<Task<void>(JobReport report)>;

    virtual ~MeetingRecorder() = default;

    virtual const Published<RecordingSession>& session() const = 0;
    // None while idle.
    virtual const Published<std::optional<RecordingText>>& text() const = 0;
    // From an accepted start until the recording runs, or the start failed.
    virtual const Published<bool>& isStarting() const = 0;
    // The picker of what a video films is shown: a start got past its checks.
    virtual const Published<bool>& picking() const = 0;
    // The last problem of starting or recording, for the user.
    virtual const Published<std::optional<std::string>>& message() const = 0;
    // 0 to 1; 0 while paused or idle.
    virtual const Published<float>& level() const = 0;
    virtual const Published<CapturePermissions>& permissions() const = 0;

    virtual void setOnFinished(FinishedHandler handler) = 0;

    virtual void refreshPermissions() = 0;
    // Does nothing while a recording exists or starts, or without a coordinator.
    virtual Task<void> start(RecordingMode mode) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the recording for `reason` and returns once it is saved; a second
    // call waits for the same end; without a recording it does nothing.
    virtual Task<void> stop(RecordingEnd reason) = 0;
    // Removes what a crash left of a capture and finishes the recordings that
    // earlier runs left unfinished.
    virtual Task<void> recoverAtLaunch() = 0;
};

// Starting, or holding a recording: what a quit or a sleep must stop first.
inline bool isBusy(const MeetingRecorder& recorder) {
    return recorder.isStarting().get() ||
           !std::holds_alternative<RecordingSession::Idle>(recorder.session().get().state);
}

}  // namespace ruvel
