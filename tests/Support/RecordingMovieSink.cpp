#include "Support/RecordingMovieSink.h"

#include <cerrno>
#include <chrono>

#include "Base/FileSystemError.h"

namespace ruvel::test {

namespace {

class RecordingMovieSink : public MovieSink {
public:
    explicit RecordingMovieSink(MovieSinkLog& log) : log_(log) {}

    void appendAudio(std::span<const float> samples, std::int64_t position) override {
        waitAtGate();
        if (++log_.audioCalls == log_.failAudioCall) throw FileSystemError("write", ENOSPC);
        log_.audio.push_back({position, {samples.begin(), samples.end()}});
    }

    void appendVideo(Frame frame, std::uint64_t mediaNanos) override {
        waitAtGate();
        if (++log_.videoCalls == log_.failVideoCall) throw FileSystemError("write", ENOSPC);
        log_.video.push_back({mediaNanos, frame.timeNanos()});
    }

    void finish() override {
        waitAtGate();
        ++log_.finishes;
        if (log_.failFinish) throw FileSystemError("write", ENOSPC);
    }

private:
    void waitAtGate() {
        // A deadline, so a writer that waited for its sink fails the test instead of hanging it.
        if (log_.gate && log_.gate->wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            log_.gateTimedOut = true;
        }
    }

    MovieSinkLog& log_;
};

}  // namespace

std::vector<float> MovieSinkLog::joinedAudio() const {
    std::vector<float> joined;
    for (const auto& append : audio) joined.insert(joined.end(), append.samples.begin(), append.samples.end());
    return joined;
}

bool MovieSinkLog::audioIsContiguous() const {
    for (std::size_t i = 1; i < audio.size(); ++i) {
        if (audio[i].position != audio[i - 1].position + static_cast<std::int64_t>(audio[i - 1].samples.size())) {
            return false;
        }
    }
    return true;
}

MovieSinkFactory recordingMovieSink(MovieSinkLog& log) {
    return [&log](const std::filesystem::path& file, VideoFrameSize size) {
        log.file = file;
        log.size = size;
        return std::make_unique<RecordingMovieSink>(log);
    };
}

}  // namespace ruvel::test
