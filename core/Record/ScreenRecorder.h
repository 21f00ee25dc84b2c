#pragma once
// The video half of a meeting recording with video: it streams the picked
// window or display from the screen source into the movie writer at the
// fitted frame size, reads the free disk space at once and then every 10 s,
// and reports what happens as capture events. It runs on the executor; the
// movie's finish, which waits for the writer, runs on a worker.
//
// It owns the picked content from its making on: making one fails with what
// the movie writer fails with, and then nothing is started and the content
// is let go. start() fails with the source's error unchanged. end() stops
// the stream, finishes the movie and lets the content go once, whoever calls
// it and however often, and gives every caller the same result, with the
// movie's length as the finished file holds it; `events` is finished by
// then. Dropping a screen recorder does not end it: its owner calls end().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Base/Executor.h"
#include "Base/Task.h"
#include "Base/TaskChannel.h"
#include "Base/Workers.h"
#include "Record/CaptureEvent.h"
#include "Record/ContentFilter.h"
#include "Record/MovieSink.h"
#include "Record/MovieWriter.h"
#include "Record/MovieWritten.h"
#include "Record/ScreenPicking.h"
#include "Record/ScreenSource.h"
#include "Record/VideoFormat.h"

namespace ruvel {

class FrameOutput;

class ScreenRecorder : public std::enable_shared_from_this<ScreenRecorder> {
public:
    // What a screen recorder runs on; each outlives it.
    struct Platform {
        Executor& executor;
        Workers& workers;
        ScreenSource& source;
        MovieSinkFactory makeSink;
    };
    // The free bytes of the volume the recording goes to; none when they
    // cannot be read.
    using FreeBytes = std::function<Task<std::optional<std::uint64_t>>()>;

    // For `picked` into the movie at `file`, at the fitted size of the
    // picked content. Makes the movie's encoder: called on a worker.
    static std::shared_ptr<ScreenRecorder> make(Platform platform, PickedContent picked,
                                                const std::filesystem::path& file, FreeBytes freeBytes);

    // Read by the recorder from the start until they finish, inside end().
    const std::shared_ptr<TaskChannel<CaptureEvent>>& events() const { return events_; }
    // Handed to the audio pipeline, which appends the sound.
    const std::shared_ptr<MovieWriter>& movie() const { return movie_; }
    VideoFrameSize size() const { return size_; }

    // Starts the stream, then moves its frames into the movie and checks the
    // free space. Called once, after make(). A stream that starts after
    // end() was called is stopped at once.
    Task<void> start();
    Task<std::optional<MovieWritten>> end();

    struct Private;
    ScreenRecorder(const Private&, Platform platform, PickedContent picked, const std::filesystem::path& file,
                   FreeBytes freeBytes);
    ~ScreenRecorder();

private:
    static Task<std::optional<MovieWritten>> finish(std::shared_ptr<ScreenRecorder> self);

    Platform platform_;
    std::shared_ptr<TaskChannel<CaptureEvent>> events_;
    // Declared before the movie, which goes first: a movie that cannot be made lets it go.
    PickedContent picked_;
    std::filesystem::path file_;
    std::shared_ptr<MovieWriter> movie_;
    VideoFrameSize size_;
    FreeBytes freeBytes_;
    std::unique_ptr<ScreenStream> stream_;
    std::shared_ptr<FrameOutput> output_;
    std::optional<TaskHandle<>> frameTask_;
    std::optional<TaskHandle<>> spaceTask_;
    std::optional<TaskHandle<std::optional<MovieWritten>>> ending_;
};

}  // namespace ruvel
