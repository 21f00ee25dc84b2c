#include "Recorder/RecordingRun.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include "Audio/AudioEncodeError.h"
#include "Base/Completion.h"
#include "Base/Log.h"
#include "Base/Overloaded.h"
#include "Base/ScopeExit.h"
#include "Record/CaptureError.h"
#include "Record/HostTime.h"
#include "Record/ScreenCaptureError.h"
#include "Recorder/Recorder.h"

namespace ruvel {

namespace {

using namespace std::chrono_literals;

constexpr auto debounceDelay = 300ms;
constexpr auto tickInterval = 100ms;

bool isNoTap(const Error& error) {
    const auto* capture = dynamic_cast<const CaptureError*>(&error);
    return capture && capture->kind() == CaptureError::Kind::noTap;
}

}  // namespace

std::optional<CaptureEvent> consume(Channel<CapturedAudio>& chunks, AudioPipeline& pipeline, double sampleRate,
                                    int microphoneBuffers) {
    pipeline.beginStretch();
    // The capture's stop finishes the channel, so the loop always ends.
    while (std::optional<CapturedAudio> chunk = chunks.receive({})) {
        try {
            pipeline.add(*chunk, sampleRate, microphoneBuffers);
        } catch (const AudioEncodeError& error) {
            if (error.kind() == AudioEncodeError::Kind::encoder) return CaptureEvent{CaptureEvent::CaptureFailed{}};
            return CaptureEvent{CaptureEvent::AudioNotWritten{}};
        }
    }
    return std::nullopt;
}

Task<void> Recorder::run(ActiveRecording recording, RecordingMode mode, std::optional<PickedContent> picked) {
    auto active = std::make_shared<Active>();
    active->recording = recording;
    // The files, the media thread and the movie's encoder are made on a
    // worker: the first movie loads its module, and a busy disk is slow.
    std::unique_ptr<OggOpusEncoder> encoder;
    std::optional<std::string> writeFailure;
    bool movieFailed = false;
    const ScreenRecorder::Platform platform{executor_, workers_, *devices_.screen, devices_.movieSink};
    auto open = [&] {
        try {
            encoder = std::make_unique<OggOpusEncoder>(recording.audioPart());
            active->media = std::make_unique<ThreadExecutor>("Ruvel.media");
        } catch (const Error& error) {
            writeFailure = error.description();
            return;
        }
        if (!picked) return;
        try {
            active->screen = ScreenRecorder::make(platform, std::move(*picked), recording.videoPart(),
                                                  [owner = weak_from_this()] { return freeBytes(owner); });
        } catch (const std::exception&) {
            // The recording goes on without video; the picked content was let go.
            movieFailed = true;
        }
    };
    co_await workers_.call(open);
    if (writeFailure) {
        co_await abandon(std::move(recording), *writeFailure);
        co_return;
    }
    // The screen's stream starts while the capture is made, which may take
    // seconds on a busy machine, so that its pictures are there from the
    // recording's first sound. Its events wait in their channel until the
    // recording is active.
    std::optional<TaskHandle<std::exception_ptr>> streaming;
    if (active->screen) streaming = spawn(executor_, weak_from_this(), startStream(active->screen));
    // Made on a worker: on a slow sound server this takes up to its start bound.
    std::unique_ptr<AudioCapture> capture;
    std::optional<std::string> captureFailure;
    CaptureAttempt tap = CaptureAttempt::made;
    try {
        capture = co_await workers_.call(makeCapture());
    } catch (const Error& error) {
        tap = isNoTap(error) ? CaptureAttempt::refused : CaptureAttempt::failed;
        captureFailure = CaptureError::code(error);
    }
    CapturePermissions attempted = permissions_.get();
    attempted.tapAttempted(tap);
    permissions_.set(attempted);
    if (captureFailure) {
        co_await workers_.call([&encoder] {
            try {
                encoder->finish();
            } catch (const Error&) {
                // The recording is discarded: what the file holds does not matter.
            }
        });
        // Its end stops the stream once it runs and lets the picked content go.
        if (active->screen) co_await active->screen->end();
        co_await abandon(std::move(recording), *captureFailure);
        co_return;
    }

    active->pipeline =
        std::make_shared<AudioPipeline>(std::move(encoder), active->screen ? active->screen->movie() : nullptr);
    active_ = active;
    changeSession([&](RecordingSession& session) { return session.start(mode, clock_.now()); });
    Log::record.info("%{public}s: capturing (%{public}s, %{private}f Hz)", recording.id, recordingModeTable.toRaw(mode),
                     capture->sampleRate());
    attach(std::move(capture), *active);
    active->tasks.push_back(spawn(executor_, weak_from_this(), watchDevices()));
    active->tasks.push_back(spawn(executor_, weak_from_this(), tick(active)));
    if (movieFailed) handle(CaptureEvent{CaptureEvent::MovieFailed{}});
    if (streaming) {
        active->tasks.push_back(spawn(executor_, weak_from_this(), screenEvents(active->screen->events())));
        // Apart from the run: a stop asked while the capture was made waits
        // for the capture only, not for a portal's start of seconds.
        spawn(executor_, weak_from_this(), screenStarted(active, *streaming));
    }
}

Task<std::exception_ptr> Recorder::startStream(std::shared_ptr<ScreenRecorder> screen) {
    std::exception_ptr failure;
    try {
        co_await screen->start();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure;
}

Task<void> Recorder::screenStarted(std::shared_ptr<Active> active, TaskHandle<std::exception_ptr> streaming) {
    const std::exception_ptr failure = co_await streaming;
    CapturePermissions attempted = permissions_.get();
    if (!failure) {
        attempted.screenStreamAttempted(CaptureAttempt::made);
        permissions_.set(attempted);
        co_return;
    }
    const std::optional<std::int64_t> code = streamErrorCode(failure);
    attempted.screenStreamAttempted(code == ScreenCaptureError::userDeclined ? CaptureAttempt::refused
                                                                             : CaptureAttempt::failed);
    permissions_.set(attempted);
    // The video ends; the audio goes on. A recording saved meanwhile has ended its screen already.
    if (active_ == active) handle(CaptureEvent{CaptureEvent::StreamStopped{code}});
}

Task<void> Recorder::screenEvents(std::shared_ptr<TaskChannel<CaptureEvent>> events) {
    for (;;) {
        std::optional<CaptureEvent> event = co_await events->next();
        if (!event) co_return;
        handle(*event);
    }
}

Task<std::optional<std::uint64_t>> Recorder::archiveFreeBytes() {
    const std::shared_ptr<SyncCoordinator> coordinator = coordinator_;
    auto read = [coordinator] { return coordinator->archiveFreeBytes(); };
    co_return co_await workers_.call(std::move(read));
}

Task<std::optional<std::uint64_t>> Recorder::freeBytes(std::weak_ptr<Recorder> owner) {
    std::optional<TaskHandle<std::optional<std::uint64_t>>> reading;
    if (const std::shared_ptr<Recorder> recorder = owner.lock()) {
        // A reading holds the recorder only weakly: one let go meanwhile must not wait on its own workers.
        reading = spawn(recorder->executor_, owner, recorder->archiveFreeBytes());
    }
    if (!reading) co_return std::nullopt;
    co_return co_await *reading;
}

Task<void> Recorder::abandon(ActiveRecording recording, std::string why) {
    Log::record.error("%{public}s: cannot capture (%{public}s)", recording.id, why);
    message_.set(std::string(RecordingText::captureFailed));
    const std::shared_ptr<SyncCoordinator> coordinator = coordinator_;
    // The store discards the recording, which holds no audio; the report is of no interest.
    auto discard = [coordinator, recording] {
        coordinator->finishRecording(recording, RecordingEnd::stop, VideoFinish::drop());
    };
    co_await workers_.call(std::move(discard));
}

std::function<std::unique_ptr<AudioCapture>()> Recorder::makeCapture() const {
    return [devices = devices_.audio] { return devices->makeCapture(); };
}

void Recorder::capture(std::shared_ptr<Active> active, bool anew) {
    const std::uint64_t number = ++active->asked;
    active->making = number;
    spawn(executor_, weak_from_this(), making(std::move(active), number, anew));
}

Task<void> Recorder::making(std::shared_ptr<Active> active, std::uint64_t number, bool anew) {
    std::unique_ptr<AudioCapture> made;
    std::optional<std::string> failure;
    try {
        made = co_await workers_.call(makeCapture());
    } catch (const Error& error) {
        failure = CaptureError::code(error);
    }
    // A pause, another capture or the save came first: this one is not wanted.
    if (active->making != number) {
        if (made) stopLater(std::move(made));
        co_return;
    }
    active->making.reset();
    if (failure) {
        Log::record.error("%{public}s: cannot capture again (%{public}s)", active->recording.id, *failure);
        handle(CaptureEvent{CaptureEvent::CaptureFailed{}});
        co_return;
    }
    // The frames captured from now on go into the movie at once, though the
    // capture's first audio comes only after the last of the capture before:
    // they are placed from where its sound begins, the start of its making.
    if (active->screen) active->screen->movie()->resumeAt(made->startedAt());
    attach(std::move(made), *active);
    if (anew) {
        Log::record.info("%{public}s: capture made anew", active->recording.id);
    } else {
        Log::record.info("%{public}s: capturing again", active->recording.id);
    }
}

void Recorder::attach(std::unique_ptr<AudioCapture> capture, Active& active) {
    std::shared_ptr<Channel<CapturedAudio>> chunks = capture->chunks();
    const double sampleRate = capture->sampleRate();
    const int microphoneBuffers = capture->microphoneBuffers();
    active.capture = std::move(capture);
    active.media->post([&executor = executor_, owner = weak_from_this(), chunks, pipeline = active.pipeline, sampleRate,
                        microphoneBuffers] {
        const std::optional<CaptureEvent> event = consume(*chunks, *pipeline, sampleRate, microphoneBuffers);
        if (!event) return;
        executor.post([owner, event = *event] {
            if (const std::shared_ptr<Recorder> recorder = owner.lock()) recorder->handle(event);
        });
    });
}

// The movie learns the moment the capture stops before the frames captured
// later, which come on this executor, though the stretch's last audio comes
// later still: the capture may wait seconds for its slower stream, so it
// stops on a worker. Its last cycle still reaches the pipeline before what is
// posted to the media thread after this: that thread consumes the capture's
// channel until the stop finishes it. A capture still being made is no
// longer wanted.
bool Recorder::stopCapture(Active& active) {
    active.making.reset();
    if (!active.capture) return false;
    if (active.screen) active.screen->movie()->stopAt(std::uint64_t(hostNanos()));
    stopLater(std::move(active.capture));
    return true;
}

void Recorder::stopLater(std::shared_ptr<AudioCapture> capture) {
    try {
        workers_.run([capture](std::stop_token) { capture->stop(); });
    } catch (const std::system_error&) {
        capture->stop();  // no thread could take it
    }
}

void Recorder::endStretch(Active& active) {
    if (!stopCapture(active)) return;
    active.media->post([pipeline = active.pipeline] { pipeline->pause(); });
}

Task<void> Recorder::watchDevices() {
    auto make = [devices = devices_.audio] { return devices->makeWatcher(); };
    // Stopped as it goes, when the save cancels this task: nothing more arrives then.
    const std::unique_ptr<DefaultDeviceWatcher> watcher = co_await workers_.call(std::move(make));
    std::optional<TaskHandle<void>> pending;
    const ScopeExit cancelPending([&pending] {
        if (pending) pending->cancel();
    });
    Channel<DeviceChange>& changes = watcher->changes();
    const auto receive = [&changes](std::stop_token stop) { return changes.receive(std::move(stop)).has_value(); };
    for (;;) {
        const bool changed = co_await workers_.call(receive);
        if (!changed) break;
        if (pending) pending->cancel();
        pending = spawn(executor_, weak_from_this(), debounce());
    }
}

Task<void> Recorder::debounce() {
    co_await sleep(debounceDelay);
    handle(CaptureEvent{CaptureEvent::DefaultDeviceChanged{}});
}

Task<void> Recorder::tick(std::shared_ptr<Active> active) {
    for (;;) {
        const float taken = active->pipeline->takeLevel();
        level_.set(std::holds_alternative<RecordingSession::Recording>(session_.get().state) ? taken : 0.0f);
        updateText();
        co_await sleep(tickInterval);
    }
}

void Recorder::handle(const CaptureEvent& event) {
    if (!active_) return;
    const std::string& id = active_->recording.id;
    std::visit(Overloaded{
                   [&](const CaptureReaction::Finish& finish) {
                       Log::record.notice("%{public}s: recording ended (%{public}s)", id,
                                          recordingEndTable.toRaw(finish.end));
                       spawn(executor_, stopping(shared_from_this(), finish.end));
                   },
                   [&](const CaptureReaction::EndVideo& video) {
                       changeSession([&](RecordingSession& session) { return session.videoEnded(video.end); });
                       updateText();
                       Log::record.notice("%{public}s: video ended (%{public}s); the audio goes on", id,
                                          videoEndTable.toRaw(video.end));
                       spawn(executor_, endingVideo(shared_from_this(), active_, video.end));
                   },
                   [](const CaptureReaction::None&) {},
                   [&](const CaptureReaction::Rebuild&) { rebuild(active_); },
               },
               session_.get().reaction(event).value);
}

Task<void> Recorder::endingVideo(std::shared_ptr<Recorder> self, std::shared_ptr<Active> active, VideoEnd end) {
    // Its result is the save's to use: a second end gives the same.
    if (active->screen) co_await active->screen->end();
    co_await self->notify_(NotificationKind{NotificationKind::VideoEnded{end}});
}

void Recorder::rebuild(const std::shared_ptr<Active>& active) {
    endStretch(*active);
    capture(active, true);
}

Task<void> Recorder::save(std::shared_ptr<Active> active, RecordingEnd end) {
    level_.set(0);
    updateText();
    for (const TaskHandle<void>& task : active->tasks) task.cancel();
    stopCapture(*active);
    // Every chunk the capture delivered, and any pause, reaches the pipeline first.
    Completion<void> consumed;
    active->media->post(consumed.callback());
    co_await consumed;
    auto finishAudio = [pipeline = active->pipeline]() -> std::optional<std::string> {
        try {
            pipeline->finish();
            return std::nullopt;
        } catch (const Error& error) {
            return error.description();
        }
    };
    const std::optional<std::string> unfinished = co_await workers_.call(std::move(finishAudio));
    // What is on disk is saved all the same.
    if (unfinished) Log::record.error("%{public}s: audio not finished (%{public}s)", active->recording.id, *unfinished);
    // After an early end of the video, the result of that end.
    std::optional<MovieWritten> movie;
    if (active->screen) movie = co_await active->screen->end();
    const VideoFinish video = session_.get().videoFinish(movie);
    std::optional<JobReport> report;
    if (coordinator_) {
        const std::shared_ptr<SyncCoordinator> coordinator = coordinator_;
        auto store = [coordinator, recording = active->recording, end, video] {
            return coordinator->finishRecording(recording, end, video);
        };
        report = co_await workers_.call(std::move(store));
    }
    changeSession([](RecordingSession& session) {
        session.reset();
        return true;
    });
    updateText();
    if (report) co_await onFinished(std::move(*report));
}

}  // namespace ruvel
