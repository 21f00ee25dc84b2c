#pragma once
// Writes the movie of a recording with video: the pipeline's audio and the
// screen's frames on one timeline that leaves the pauses out (MediaClock).
// A serial worker of its own does the writing, so appends and pause only
// queue work, in call order, and never wait for the encoder; frames are
// bounded by the pool they come from. Frames and audio come by separate paths
// that lag apart on a busy machine (the audio by as long as the capture waits
// for its slower stream, seconds for some microphones), so a frame is placed
// by its capture time as it comes, never waiting for the audio: one of a
// stretch that came after its pause still goes in, and the moment the capture
// stops reaches the writer ahead of the frames captured later, which are
// dropped. The start of the next capture comes the same way: its frames go in
// from there, where the stop ended the stretch before, without waiting for
// the audio of either (MediaClock). A frame is dropped outside the stretches. Frames go on the frame
// rate's grid over the timeline, each at the grid time nearest its own, one
// a grid time: of the frames that fall on one, the newest picture is kept.
// So no two frames are closer than a frame interval however the capture
// bunched them (a burst after a stall, a catching up, a stretch that begins
// just after the last frame), which players and FFmpeg's tools need.
// Captures at the frame rate come from a timer, each at its time or, on a
// busy machine, late by up to an interval: a frame keeps the time its
// capture was due, and the capture that comes in the interval after it
// takes the next grid time, however late. One that comes earlier than that
// interval yet at least half an interval after the frame before is taken as
// the next capture on time, and the captures' phase moves to it. Neither
// takes a grid time an interval or more after its capture: captures faster
// than the rate keep the newest picture of each. A frame that took its
// nearest grid time with a free one before it (the movie's first, or the
// first after a gap) has no known phase: the capture after it, on time
// after one late by most of an interval, comes the rest of the interval
// after it, however little, and is taken as the next capture when their
// times fall on ticks of the video time base more than one apart (pictures
// a tick apart are one moment in the file: a burst, the newest kept). Once
// the capture after it shows it was due an interval earlier, it takes the
// grid time before, which the stretch's start put on the grid ahead of any
// picture. So captures at the frame rate keep a frame each whatever their
// phase against the grid and their lateness within an interval, the first
// included while it is late by less than an interval less two ticks and the
// capture after it is less late (a capture on time after two late alike by
// over half an interval may still take the frame of the one before it). A
// frame is held until a later grid time is taken or the movie ends; a
// picture captured before it is dropped. The first failure to write gives
// the movie up: it is reported once as movieFailed and every later append is
// ignored. Making the writer fails with the sink's error.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "Record/CaptureEvent.h"
#include "Record/Frame.h"
#include "Record/MediaClock.h"
#include "Record/MovieSink.h"
#include "Record/MovieWritten.h"
#include "Record/VideoFormat.h"

namespace ruvel {

class MovieWriter {
public:
    // Called on the writer's thread; must not throw.
    using Report = std::function<void(CaptureEvent)>;

    MovieWriter(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size,
                Report report);
    // Stops the worker; work still queued is dropped and the file is left as
    // the last fragment written left it.
    ~MovieWriter() = default;
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Video frames written so far.
    std::int64_t frames() const;
    // Video frames appended and not yet taken up by the writer: how far the
    // encoder is behind the capture.
    std::size_t framesWaiting() const { return framesWaiting_.load(); }

    // Mono 48 kHz samples at sample `position` of the movie's audio. With
    // `stretchBegins`, the host time (CLOCK_MONOTONIC ns) of their first sample
    // begins a stretch there, even when nothing is written.
    void appendAudio(std::vector<float> samples, std::int64_t position, std::optional<std::uint64_t> stretchBegins);
    // Ends the stretch where its audio ended: frames captured later are
    // dropped until the next one begins.
    void pause();
    // Ends the stretch at host time `hostNanos`, as its capture stops: called
    // before any frame captured later is appended, it drops those frames
    // though the stretch's last audio comes later.
    void stopAt(std::uint64_t hostNanos);
    // A new capture whose sound begins at host time `hostNanos`, after the
    // stopAt of the one before: the frames captured from then on go in where
    // the audio of the one before ended (until it has, where the stop ended
    // its stretch), before the new capture's audio, which comes only after
    // that audio, ties the stretch to its own time. Called before any frame
    // captured later is appended.
    void resumeAt(std::uint64_t hostNanos);
    void appendVideo(Frame frame);

    // Ends the movie once the queued work is done; none when it was given up,
    // could not be completed, or on a second call.
    std::optional<MovieWritten> finish();

private:
    struct Audio {
        std::vector<float> samples;
        std::int64_t position;
        std::optional<std::uint64_t> stretchBegins;
    };
    struct Pause {};
    struct Stop {
        std::uint64_t hostNanos;
    };
    struct Resume {
        std::uint64_t hostNanos;
    };
    struct Video {
        Frame frame;
    };
    struct Finish {
        std::promise<std::optional<MovieWritten>> result;
    };
    using Work = std::variant<Audio, Pause, Stop, Resume, Video, Finish>;

    void enqueue(Work work);
    void run(std::stop_token stop);
    void perform(Audio& audio);
    void perform(Pause& pause);
    void perform(Stop& stop);
    void perform(Resume& resume);
    void perform(Video& video);
    void perform(Finish& finish);
    void fail();
    // Takes a frame at `media` onto the grid.
    void keep(Frame frame, std::uint64_t media);
    void writeKept();

    // The worker's own state.
    std::unique_ptr<MovieSink> sink_;
    Report report_;
    MediaClock clock_{MovieSink::sampleRate};
    std::uint64_t writtenNanos_ = 0;
    std::int64_t audioEnd_ = 0;  // the position just past the latest audio
    // The latest frame on the grid, at the `slot`-th grid time, not yet
    // written; its picture was captured at `media`, its capture was due at
    // `due` (at most `media`).
    struct Kept {
        Frame frame;
        std::uint64_t slot;
        std::uint64_t media;
        std::uint64_t due;
        bool resumedSince = false;  // a new capture began after it: the captures' phase is not its own
    };
    std::optional<Kept> kept_;
    std::uint64_t nextSlot_ = 0;  // the first grid time after the frames written
    bool failed_ = false;
    bool finished_ = false;
    std::atomic<std::int64_t> frames_ = 0;
    std::atomic<std::size_t> framesWaiting_ = 0;

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Work> queue_;
    std::jthread worker_;  // last: joined before the state above goes
};

}  // namespace ruvel
