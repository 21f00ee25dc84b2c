#include "Record/MovieWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace ruvel {

namespace {

constexpr std::uint64_t second = 1'000'000'000;
constexpr auto framesPerSecond = static_cast<std::uint64_t>(VideoFormat::framesPerSecond);

constexpr std::uint64_t interval = second / framesPerSecond;

// The grid time nearest to `media`, counted from the timeline's start.
std::uint64_t nearestSlot(std::uint64_t media) { return (media * framesPerSecond + second / 2) / second; }

std::uint64_t slotNanos(std::uint64_t slot) { return slot * second / framesPerSecond; }

// The tick of the movie's video time base nearest to `media`.
std::uint64_t tickOf(std::uint64_t media) {
    constexpr std::uint64_t ticksPerSecond = MovieSink::videoTicksPerSecond;
    return media / second * ticksPerSecond + (media % second * ticksPerSecond + second / 2) / second;
}

}  // namespace

MovieWriter::MovieWriter(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size,
                         Report report)
    : sink_(makeSink(file, size)), report_(std::move(report)), worker_([this](std::stop_token stop) { run(stop); }) {}

std::int64_t MovieWriter::frames() const { return frames_.load(); }

void MovieWriter::appendAudio(std::vector<float> samples, std::int64_t position,
                              std::optional<std::uint64_t> stretchBegins) {
    enqueue(Audio{std::move(samples), position, stretchBegins});
}

void MovieWriter::pause() { enqueue(Pause{}); }

void MovieWriter::stopAt(std::uint64_t hostNanos) { enqueue(Stop{hostNanos}); }

void MovieWriter::resumeAt(std::uint64_t hostNanos) { enqueue(Resume{hostNanos}); }

void MovieWriter::appendVideo(Frame frame) {
    ++framesWaiting_;
    enqueue(Video{std::move(frame)});
}

std::optional<MovieWritten> MovieWriter::finish() {
    Finish finish;
    auto result = finish.result.get_future();
    enqueue(std::move(finish));
    return result.get();
}

void MovieWriter::enqueue(Work work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void MovieWriter::run(std::stop_token stop) {
    for (;;) {
        Work work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, stop, [&] { return !queue_.empty(); });
            if (stop.stop_requested()) return;  // what is queued goes with the writer
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        if (std::holds_alternative<Video>(work)) --framesWaiting_;
        std::visit([&](auto& item) { perform(item); }, work);
    }
}

void MovieWriter::perform(Audio& audio) {
    if (audio.stretchBegins) clock_.beginStretch(*audio.stretchBegins, audio.position);
    if (!failed_ && !finished_ && !audio.samples.empty()) {
        try {
            sink_->appendAudio(audio.samples, audio.position);
            audioEnd_ = std::max(audioEnd_, audio.position + static_cast<std::int64_t>(audio.samples.size()));
            const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(audio.position, 0));
            writtenNanos_ = std::max(writtenNanos_, clock_.nanos(start + audio.samples.size()));
        } catch (const std::exception&) {
            fail();
        }
    }
}

void MovieWriter::perform(Pause&) { clock_.pause(audioEnd_); }

void MovieWriter::perform(Video& video) {
    // A frame not handed on goes back to its pool as `video` goes.
    if (failed_ || finished_) return;
    if (const auto media = clock_.mediaNanos(video.frame.timeNanos())) keep(std::move(video.frame), *media);
}

void MovieWriter::perform(Stop& stop) { clock_.end(stop.hostNanos); }

void MovieWriter::perform(Resume& resume) {
    clock_.resume(resume.hostNanos);
    if (kept_) kept_->resumedSince = true;
}

void MovieWriter::keep(Frame frame, std::uint64_t media) {
    std::uint64_t slot = nearestSlot(media);
    std::uint64_t due = media;
    if (kept_) {
        // A picture captured before the kept one comes too late.
        if (media < kept_->media) return;
        // After a new capture began, the pictures take up the grid anew, as
        // after a gap: chained to the one kept before it, the first could
        // stand up to an interval before its time against the sound.
        if (!kept_->resumedSince) {
            // Captures at the frame rate come each at its time or late by less
            // than an interval. Rounded to the nearest grid time, a late one
            // would fall on the time of the one before it, or leave a grid time
            // empty: the capture in the interval after the kept one's due time
            // follows it on the grid.
            const std::uint64_t next = kept_->due + interval;
            // Never an interval or more after its capture, or captures faster
            // than the rate would push the frames ever later.
            const bool near = slotNanos(kept_->slot + 1) < media + interval;
            // A kept frame with a free grid time before it took its nearest one
            // (the movie's first, or the first after a gap): its capture's phase
            // is not known, and late by more than half an interval it took the
            // grid time of the capture after it.
            const bool unplaced = kept_->slot > nextSlot_;
            bool follows = false;
            if (near && media >= next && media < next + interval) {
                follows = true;
                due = next;
            } else if (near && media < next &&
                       (media >= kept_->due + interval / 2 || media >= kept_->media + interval / 2)) {
                // Before that interval, yet well after the kept one: the next
                // capture, the kept one was late, and this one's time is the
                // captures' phase from now on.
                follows = true;
            } else if (unplaced && slot == kept_->slot && tickOf(media) > tickOf(kept_->media) + 1 &&
                       frame.timeNanos() < kept_->frame.timeNanos() + interval) {
                // Less than half an interval after an unplaced one: the next
                // capture, on time, after one late by more than half an
                // interval comes the rest of an interval after it, however
                // little. Pictures a tick of the file's time base apart are one
                // moment there, a burst: the newer replaces the kept one.
                follows = true;
            }
            if (follows) {
                // The kept one was due an interval before this one: unplaced, it
                // takes the grid time nearest that, which the stretch's start
                // puts on the grid before any picture.
                if (unplaced && due >= interval && nearestSlot(due - interval) < kept_->slot) --kept_->slot;
                slot = kept_->slot + 1;
            }
        }
        // A later picture on the kept frame's time replaces it.
        if (slot <= kept_->slot) {
            kept_->frame = std::move(frame);  // the older picture goes back to its pool
            kept_->media = media;
            kept_->resumedSince = false;
            return;
        }
    }
    writeKept();
    kept_.emplace(Kept{std::move(frame), slot, media, due});
}

void MovieWriter::writeKept() {
    if (!kept_) return;
    Kept kept = std::move(*kept_);
    kept_.reset();
    if (failed_) return;
    const std::uint64_t media = slotNanos(kept.slot);
    try {
        sink_->appendVideo(std::move(kept.frame), media);
        nextSlot_ = kept.slot + 1;
        ++frames_;
        writtenNanos_ = std::max(writtenNanos_, media);
    } catch (const std::exception&) {
        fail();
    }
}

void MovieWriter::perform(Finish& finish) {
    if (finished_) {
        finish.result.set_value(std::nullopt);
        return;
    }
    writeKept();
    finished_ = true;
    bool completed = true;
    try {
        sink_->finish();
    } catch (const std::exception&) {
        completed = false;
    }
    sink_.reset();
    if (failed_ || !completed) {
        finish.result.set_value(std::nullopt);
    } else {
        finish.result.set_value(MovieWritten{writtenNanos_ / 1'000'000, frames_.load()});
    }
}

void MovieWriter::fail() {
    if (failed_) return;
    failed_ = true;
    report_(CaptureEvent{CaptureEvent::MovieFailed{}});
}

}  // namespace ruvel
