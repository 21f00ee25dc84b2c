#include "Record/MovieWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace ruvel {

MovieWriter::MovieWriter(const MovieSinkFactory& makeSink, const std::filesystem::path& file, VideoFrameSize size,
                         Report report)
    : sink_(makeSink(file, size)), report_(std::move(report)), worker_([this](std::stop_token stop) { run(stop); }) {}

std::int64_t MovieWriter::frames() const { return frames_.load(); }

void MovieWriter::appendAudio(std::vector<float> samples, std::int64_t position,
                              std::optional<std::uint64_t> stretchBegins) {
    enqueue(Audio{std::move(samples), position, stretchBegins});
}

void MovieWriter::pause() { enqueue(Pause{}); }

void MovieWriter::appendVideo(Frame frame) { enqueue(Video{std::move(frame)}); }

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
        std::visit([&](auto& item) { perform(item); }, work);
    }
}

void MovieWriter::perform(Audio& audio) {
    if (audio.stretchBegins) clock_.beginStretch(*audio.stretchBegins, audio.position);
    if (failed_ || finished_ || audio.samples.empty()) return;
    try {
        sink_->appendAudio(audio.samples, audio.position);
        const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(audio.position, 0));
        writtenNanos_ = std::max(writtenNanos_, clock_.nanos(start + audio.samples.size()));
    } catch (const std::exception&) {
        fail();
    }
}

void MovieWriter::perform(Pause&) { clock_.pause(); }

void MovieWriter::perform(Video& video) {
    // A frame not handed on goes back to its pool as `video` goes.
    if (failed_ || finished_) return;
    const auto media = clock_.mediaNanos(video.frame.timeNanos());
    if (!media || (lastFrame_ && *media <= *lastFrame_)) return;
    try {
        sink_->appendVideo(std::move(video.frame), *media);
        ++frames_;
        lastFrame_ = media;
        writtenNanos_ = std::max(writtenNanos_, *media);
    } catch (const std::exception&) {
        fail();
    }
}

void MovieWriter::perform(Finish& finish) {
    if (finished_) {
        finish.result.set_value(std::nullopt);
        return;
    }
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
