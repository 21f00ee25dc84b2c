#pragma once
// The one controller of the meeting recordings made on this computer. It
// owns a recording from the moment the coordinator's recording lane has made
// its folder until the lane has stored or discarded it, and publishes its
// state for the panel and the application model: the session, the texts, the
// time, the level, whether a start is under way, the permissions and the
// message of the last start.
//
// Everything here runs on the executor (the application's GUI thread); the
// lane's calls, the readings of the permissions, the making of the files, of
// the movie and of the device watcher and the finish of the audio file are
// awaited on worker threads, as any of them may wait seconds on a slow sound
// server or disk; a capture is made and stops on one, and the captured audio
// flows into the pipeline on one serial media thread per recording, strictly
// in capture order. A recording of a window or display films what the user
// picked into a movie beside the audio; when the movie or its stream fails,
// the audio goes on. No operation throws: every failure ends in a log line, a
// published value, or the report handed to onFinished. The tasks of start, stop and
// recoverAtLaunch run to their end whatever becomes of the task awaiting them,
// and let go once the recorder is gone. Made only through create(), as tasks
// hold it weakly.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Base/Duration.h"
#include "Base/Executor.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Base/TaskChannel.h"
#include "Base/Workers.h"
#include "Jobs/JobReport.h"
#include "Jobs/SyncCoordinator.h"
#include "Notify/Notification.h"
#include "Record/AudioDevices.h"
#include "Record/CaptureEvent.h"
#include "Record/CapturePermissions.h"
#include "Record/ContentFilter.h"
#include "Record/MovieSink.h"
#include "Record/RecordingSession.h"
#include "Record/RecordingText.h"
#include "Record/ScreenPicking.h"
#include "Record/ScreenSource.h"
#include "Time/WallClock.h"

namespace ruvel {

class ScreenRecorder;

// The platform's side of a recording, which the application passes in; none may be null.
struct RecorderDevices {
    std::shared_ptr<AudioDevices> audio;
    // The screen's picker and the source that streams what it picks.
    std::shared_ptr<ScreenPicker> picker;
    std::shared_ptr<ScreenSource> screen;
    MovieSinkFactory movieSink;
};

class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    // Asynchronous handlers on the executor.
    using NotifyHandler = std::function<Task<void>(NotificationKind)>;
    using ReportHandler = std::function<Task<void>(JobReport)>;

    // `coordinator` none: the settings could not be read, and nothing is ever recorded.
    static std::shared_ptr<Recorder> create(Executor& executor, std::shared_ptr<SyncCoordinator> coordinator,
                                            WallClock clock, NotifyHandler notify, RecorderDevices devices);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The published state; each notifies only on a real change.
    const Published<RecordingSession>& session() const { return session_; }
    // None while idle.
    const Published<std::optional<RecordingText>>& text() const { return text_; }
    // Whole seconds.
    const Published<Duration>& elapsed() const { return elapsed_; }
    // 0 to 1; 0 unless recording.
    const Published<float>& level() const { return level_; }
    const Published<bool>& isStarting() const { return isStarting_; }
    const Published<CapturePermissions>& permissions() const { return permissions_; }
    // The picker of what a video films is shown.
    const Published<bool>& picking() const { return picking_.picking(); }
    // The refusal or failure of the last start; cleared only when a start is accepted.
    const Published<std::optional<std::string>>& message() const { return message_; }

    // Receives the report of every save, and of a recovery that finished a recording.
    ReportHandler onFinished = ignoreReport;

    // From the start of a start until its recording is saved.
    bool isBusy() const;

    Task<void> start(RecordingMode mode);
    void pause();
    void resume();
    // Returns once the recording is saved; a call during a save waits for
    // that save, and the first reason stays.
    Task<void> stop(RecordingEnd end);
    // The clean-up after an earlier run: once, at start-up.
    Task<void> recoverAtLaunch();
    void refreshPermissions();

private:
    struct Active;

    static Task<void> ignoreReport(JobReport report);

    Recorder(Executor& executor, std::shared_ptr<SyncCoordinator> coordinator, WallClock clock, NotifyHandler notify,
             RecorderDevices devices);

    // The start sequence and the recovery, as tasks of their own.
    Task<void> starting(RecordingMode mode);
    Task<void> recovering();
    // The save of a stop, as a task of its own that holds the recorder.
    static Task<void> saving(std::shared_ptr<Recorder> self, std::shared_ptr<Active> active, RecordingEnd end);
    static Task<void> stopping(std::shared_ptr<Recorder> self, RecordingEnd end);
    // Ends the screen recording of an ended video, then tells the user.
    static Task<void> endingVideo(std::shared_ptr<Recorder> self, std::shared_ptr<Active> active, VideoEnd end);
    // The free bytes of the archive's volume as the lane reads them.
    Task<std::optional<std::uint64_t>> archiveFreeBytes();
    // The same for the screen recorder, which may outlive the recorder: none once it is gone.
    static Task<std::optional<std::uint64_t>> freeBytes(std::weak_ptr<Recorder> owner);

    // Reads the permissions on a worker: the sound server may take its time to answer.
    Task<void> readPermissions();
    // The recording run until its recording is active or given up; `picked` none for audio only.
    Task<void> run(ActiveRecording recording, RecordingMode mode, std::optional<PickedContent> picked);
    Task<void> abandon(ActiveRecording recording, std::string why);
    // Starts the screen's stream: the error it failed with, none once it runs.
    static Task<std::exception_ptr> startStream(std::shared_ptr<ScreenRecorder> screen);
    // Learns the screen permission from how its stream's start went, and ends the video of a start that failed.
    Task<void> screenStarted(std::shared_ptr<Active> active, TaskHandle<std::exception_ptr> streaming);
    Task<void> screenEvents(std::shared_ptr<TaskChannel<CaptureEvent>> events);
    // What makes a capture, on a worker: on a slow sound server that takes up to its start bound.
    std::function<std::unique_ptr<AudioCapture>()> makeCapture() const;
    // Makes the capture of a new stretch and attaches it once made, unless a
    // pause, another capture or the save came first; `anew` after a device change.
    void capture(std::shared_ptr<Active> active, bool anew);
    Task<void> making(std::shared_ptr<Active> active, std::uint64_t number, bool anew);
    void attach(std::unique_ptr<AudioCapture> capture, Active& active);
    // Whether there was a capture to stop.
    bool stopCapture(Active& active);
    // Stops a capture on a worker: it may wait seconds for its slower stream.
    void stopLater(std::shared_ptr<AudioCapture> capture);
    void endStretch(Active& active);
    // Makes the watcher on a worker, where a slow sound server holds it up to its start bound, and then watches.
    Task<void> watchDevices();
    Task<void> debounce();
    Task<void> tick(std::shared_ptr<Active> active);
    void handle(const CaptureEvent& event);
    void rebuild(const std::shared_ptr<Active>& active);
    Task<void> save(std::shared_ptr<Active> active, RecordingEnd end);

    // Applies `change` to a copy of the session and publishes it when it says it changed.
    template <class Change>
    bool changeSession(Change change) {
        RecordingSession next = session_.get();
        if (!change(next)) return false;
        session_.set(std::move(next));
        return true;
    }
    void updateText();

    Executor& executor_;
    std::shared_ptr<SyncCoordinator> coordinator_;
    WallClock clock_;
    NotifyHandler notify_;
    RecorderDevices devices_;

    Published<RecordingSession> session_;
    Published<std::optional<RecordingText>> text_;
    Published<Duration> elapsed_;
    Published<float> level_{0};
    Published<bool> isStarting_{false};
    Published<CapturePermissions> permissions_;
    Published<std::optional<std::string>> message_;

    ScreenPicking picking_;
    // Closes the picker shown by a start, as a cancel.
    std::optional<std::stop_source> pickStop_;
    std::shared_ptr<Active> active_;
    // The run of an accepted start, until its recording runs or was given up:
    // a stop asked meanwhile waits for its capture, not for the screen's start.
    std::optional<TaskHandle<void>> running_;
    std::optional<TaskHandle<void>> stopping_;
    // Last, so it goes first: the calls in flight end before what they refer to.
    Workers workers_;
};

}  // namespace ruvel
