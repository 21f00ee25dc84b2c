#include "Record/ScreenRecorder.h"

#include <exception>
#include <utility>

#include "Base/Completion.h"
#include "Base/Log.h"
#include "Record/MovieLength.h"
#include "Record/ScreenCaptureError.h"
#include "Record/VideoSpace.h"

namespace ruvel {

// An encoder behind the capture takes fewer pictures than come. Left to the
// pool, the movie keeps runs of them between gaps where the pool ran empty;
// thinned as the writer's backlog grows, the pictures it keeps are spread
// out, never more than two skipped in a row, and the pool keeps room for the
// encoder's stalls. A backlog of a few, as a short stall or the start leaves,
// is left to the pool.
namespace {
class FrameIntake {
public:
    bool takes(std::size_t waiting) {
        const int skips = waiting >= 5 ? 2 : waiting >= 3 ? 1 : 0;
        if (skipped_ < skips) {
            ++skipped_;
            return false;
        }
        skipped_ = 0;
        return true;
    }

private:
    int skipped_ = 0;  // in a row, just before
};
}  // namespace

// What the stream calls, from its thread: it only hands frames and events on.
class FrameOutput final : public ScreenOutput {
public:
    FrameOutput(std::shared_ptr<TaskChannel<Frame>> frames, std::shared_ptr<TaskChannel<CaptureEvent>> events,
                std::shared_ptr<const MovieWriter> movie)
        : frames_(std::move(frames)), events_(std::move(events)), movie_(std::move(movie)) {}

    bool wantsPicture() override { return intake_.takes(movie_->framesWaiting()); }

    // A frame sent after the frame stream ended goes back to its pool at once.
    void sample(FrameStatus status, std::optional<Frame> frame) override {
        if (status == FrameStatus::complete && frame) {
            frames_->send(std::move(*frame));
        } else if (status == FrameStatus::stopped) {
            events_->send({CaptureEvent::SourceGone{}});
        }
    }

    void stopped(std::exception_ptr error) override {
        events_->send({CaptureEvent::StreamStopped{streamErrorCode(error)}});
        frames_->finish();
    }

    void finishFrames() { frames_->finish(); }

private:
    std::shared_ptr<TaskChannel<Frame>> frames_;
    std::shared_ptr<TaskChannel<CaptureEvent>> events_;
    std::shared_ptr<const MovieWriter> movie_;
    FrameIntake intake_;  // the frame thread's
};

struct ScreenRecorder::Private {};

namespace {

// Holds the frame stream and the movie, not the screen recorder.
Task<void> moveFrames(std::shared_ptr<TaskChannel<Frame>> frames, std::shared_ptr<MovieWriter> movie) {
    for (;;) {
        std::optional<Frame> frame = co_await frames->next();
        if (!frame) co_return;
        movie->appendVideo(std::move(*frame));
    }
}

// At once, then every 10 s on the executor's clock, until stopped.
Task<void> checkSpace(ScreenRecorder::FreeBytes freeBytes, std::shared_ptr<TaskChannel<CaptureEvent>> events) {
    const std::stop_token stop = co_await stopToken();
    while (!stop.stop_requested()) {
        std::optional<std::uint64_t> bytes;
        try {
            bytes = co_await freeBytes();
        } catch (const Cancelled&) {
            co_return;
        } catch (const std::exception&) {
            // Unreadable: reported as none.
        }
        events->send({CaptureEvent::FreeSpace{bytes}});
        try {
            co_await sleep(VideoSpace::checkInterval.toChrono());
        } catch (const Cancelled&) {
            // A sleep ended by the stop is no error: the loop ends.
        }
    }
}

}  // namespace

std::shared_ptr<ScreenRecorder> ScreenRecorder::make(Platform platform, PickedContent picked,
                                                     const std::filesystem::path& file, FreeBytes freeBytes) {
    return std::make_shared<ScreenRecorder>(Private{}, std::move(platform), std::move(picked), file,
                                            std::move(freeBytes));
}

ScreenRecorder::ScreenRecorder(const Private&, Platform platform, PickedContent picked,
                               const std::filesystem::path& file, FreeBytes freeBytes)
    : platform_(std::move(platform)),
      events_(std::make_shared<TaskChannel<CaptureEvent>>()),
      picked_(std::move(picked)),
      file_(file),
      size_(VideoFrameSize::fitting(picked_.filter().width, picked_.filter().height)),
      freeBytes_(std::move(freeBytes)) {
    movie_ = std::make_shared<MovieWriter>(platform_.makeSink, file, size_,
                                           [events = events_](CaptureEvent event) { events->send(std::move(event)); });
}

ScreenRecorder::~ScreenRecorder() = default;

Task<void> ScreenRecorder::start() {
    auto frames = std::make_shared<TaskChannel<Frame>>();
    auto output = std::make_shared<FrameOutput>(frames, events_, movie_);
    std::unique_ptr<ScreenStream> stream = platform_.source.stream(picked_.filter(), size_, output);
    Completion<std::exception_ptr> started;
    stream->start(started.callback());
    std::exception_ptr error = co_await started;
    if (error) std::rethrow_exception(error);
    if (ending_) {
        // Ended while it started: nothing may run on beside the finished movie.
        Completion<void> stopped;
        stream->stop(stopped.callback());
        co_await stopped;
        co_return;
    }
    stream_ = std::move(stream);
    output_ = std::move(output);
    frameTask_ = spawn(platform_.executor, moveFrames(std::move(frames), movie_));
    spaceTask_ = spawn(platform_.executor, checkSpace(freeBytes_, events_));
}

Task<std::optional<MovieWritten>> ScreenRecorder::end() {
    if (!ending_) ending_ = spawn(platform_.executor, finish(shared_from_this()));
    co_return co_await *ending_;
}

Task<std::optional<MovieWritten>> ScreenRecorder::finish(std::shared_ptr<ScreenRecorder> self) {
    if (self->spaceTask_) self->spaceTask_->cancel();
    const std::unique_ptr<ScreenStream> stream = std::move(self->stream_);
    if (stream) {
        // Its error, if any, is ignored: a stream that stopped by itself is asked again.
        Completion<void> stopped;
        stream->stop(stopped.callback());
        co_await stopped;
    }
    if (self->output_) self->output_->finishFrames();
    if (self->frameTask_) co_await *self->frameTask_;
    // The length is the finished file's own, read back as the recovery reads
    // a movie left unfinished: what the writer was given may not all be in it.
    auto finishMovie = [movie = self->movie_, file = self->file_]() -> std::optional<MovieWritten> {
        if (!movie->finish()) return std::nullopt;
        return readMovieLength(file);
    };
    std::optional<MovieWritten> written = co_await self->platform_.workers.call(std::move(finishMovie));
    self->events_->finish();
    self->picked_.letGo();
    Log::record.info("video ended: %{public}ld frames, written: %{bool,public}d", self->movie_->frames(),
                     written.has_value());
    co_return written;
}

}  // namespace ruvel
