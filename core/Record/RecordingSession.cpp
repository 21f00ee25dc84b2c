/*
 * Moves a recording through its states and answers capture events with advice: reaction changes
 * nothing, so its result takes effect only once the caller acts on it, for instance through
 * videoEnded or finish. Time is a closed sum plus at most one open stretch, which start and resume
 * open and pause and finish close. The video part has its own state, which finish leaves alone for
 * videoFinish to read.
 */
#include "Record/RecordingSession.h"

#include <algorithm>

#include "Base/Overloaded.h"
#include "Record/VideoSpace.h"

namespace ruvel {

bool RecordingSession::isActive() const {
    return std::holds_alternative<Recording>(state) || std::holds_alternative<Paused>(state);
}

Duration RecordingSession::elapsed(Timestamp now) const {
    if (!since) return recorded;
    // With 60 s recorded and a stretch begun at 100 s, a `now` of 130 s gives 90 s.
    return recorded + std::max(now - *since, Duration::zero());
}

bool RecordingSession::start(RecordingMode newMode, Timestamp at) {
    if (!std::holds_alternative<Idle>(state)) return false;
    state = Recording{};
    mode = newMode;
    video = hasVideo(newMode) ? std::optional<Video>(Running{}) : std::nullopt;
    recorded = Duration::zero();
    since = at;
    return true;
}

bool RecordingSession::pause(Timestamp at) {
    if (!std::holds_alternative<Recording>(state)) return false;
    closeStretch(at);
    state = Paused{};
    return true;
}

bool RecordingSession::resume(Timestamp at) {
    if (!std::holds_alternative<Paused>(state)) return false;
    since = at;
    state = Recording{};
    return true;
}

bool RecordingSession::finish(RecordingEnd end, Timestamp at) {
    if (!isActive()) return false;
    // From a pause no stretch is open, so this adds nothing.
    closeStretch(at);
    state = Finishing{end};
    return true;
}

bool RecordingSession::videoEnded(VideoEnd end) {
    // A writerFailed after another end is refused, so videoFinish then goes by the movie it is
    // given.
    if (!isActive() || !videoRunning()) return false;
    video = Ended{end};
    return true;
}

void RecordingSession::closeStretch(Timestamp at) {
    // The sum comes first: elapsed needs `since`, which the next line clears.
    recorded = elapsed(at);
    since = std::nullopt;
}

CaptureReaction RecordingSession::reaction(const CaptureEvent& event) const {
    // Events that arrive once finishing has begun ask for nothing more.
    if (!isActive()) return CaptureReaction::none();
    const auto endVideoIfRunning = [this](VideoEnd end) {
        return videoRunning() ? CaptureReaction::endVideo(end) : CaptureReaction::none();
    };
    return std::visit(
        Overloaded{
            [&](const CaptureEvent::StreamStopped& stopped) {
                return endVideoIfRunning(videoEndOfStreamError(stopped.code));
            },
            [&](const CaptureEvent::FreeSpace& space) {
                return VideoSpace::endsVideo(space.bytes) ? endVideoIfRunning(VideoEnd::lowDiskSpace)
                                                          : CaptureReaction::none();
            },
            [&](const CaptureEvent::DefaultDeviceChanged&) {
                // A paused session stays active but asks for no rebuild.
                return std::holds_alternative<Recording>(state) ? CaptureReaction::rebuild() : CaptureReaction::none();
            },
            [](const CaptureEvent::CaptureFailed&) { return CaptureReaction::finish(RecordingEnd::deviceLost); },
            [](const CaptureEvent::AudioNotWritten&) { return CaptureReaction::finish(RecordingEnd::diskFull); },
            [&](const CaptureEvent::SourceGone&) { return endVideoIfRunning(VideoEnd::sourceGone); },
            [&](const CaptureEvent::MovieFailed&) { return endVideoIfRunning(VideoEnd::writerFailed); },
        },
        event.value);
}

VideoFinish RecordingSession::videoFinish(const std::optional<MovieWritten>& movie) const {
    if (!video) return VideoFinish::drop();
    // A failed writer drops the video even when a movie is passed in.
    if (const auto* ended = std::get_if<Ended>(&*video); ended && !keepsVideo(ended->end)) {
        return VideoFinish::drop();
    }
    return VideoFinish::of(movie);
}

}  // namespace ruvel
