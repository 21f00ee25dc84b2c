/*
 * Records the appends and finishes of a movie sink in the test's log, and at the finish writes a
 * small movie built from that record. A call passes the gate, is counted, and then either throws a
 * disk-full error or takes effect, so a failed append is counted but leaves no entry. The factory
 * and its sinks refer to the log without owning it, so the log must outlive them.
 */
#include "Support/RecordingMovieSink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>

#include "Base/FileSystemError.h"
#include "Support/MovieBoxes.h"

namespace ruvel::test {

namespace {

class RecordingMovieSink : public MovieSink {
public:
    RecordingMovieSink(MovieSinkLog& log, std::filesystem::path file) : log_(log), file_(std::move(file)) {}

    void appendAudio(std::span<const float> samples, std::int64_t position) override {
        waitAtGate();
        // The count goes up before the comparison: with failAudioCall at 2 the second append alone
        // fails, and 0 never matches.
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
        // A failing finish is counted but writes no file.
        if (log_.failFinish) throw FileSystemError("write", ENOSPC);
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << movie();
    }

private:
    // One fragment of the frames, each until the next, and of the sound, up to where the file ends.
    std::string movie() const {
        const std::uint64_t end = log_.fileEndsAt.value_or(UINT64_MAX);
        constexpr std::uint64_t interval = 1'000'000'000 / VideoFormat::framesPerSecond;
        // Nanoseconds to 90 kHz ticks, rounded down: 100,000,000 ns gives 9,000.
        const auto videoTicks = [](std::uint64_t nanos) { return std::uint32_t(nanos * 90'000 / 1'000'000'000); };
        std::vector<std::uint32_t> pictures;
        for (std::size_t i = 0; i < log_.video.size() && log_.video[i].mediaNanos < end; ++i) {
            const std::uint64_t from = log_.video[i].mediaNanos;
            const std::uint64_t until = i + 1 < log_.video.size() ? log_.video[i + 1].mediaNanos : from + interval;
            // Both ends are converted and then subtracted, so rounding does not add up. From
            // 33,333,333 to 66,666,666 ns is 5999 - 2999 = 3000 ticks, where converting the
            // difference alone would give 2999.
            pictures.push_back(videoTicks(std::min(until, end)) - videoTicks(from));
        }
        // The cap keeps the product with 48,000 within 64 bits when no end is set; an end of
        // 500,000,000 ns gives sample 24,000.
        const auto endSample = std::int64_t(std::min<std::uint64_t>(end, UINT64_MAX / 48'000) * 48'000 / 1'000'000'000);
        std::vector<std::uint32_t> sound;
        for (const auto& append : log_.audio) {
            // With the end at sample 24,000, an append of 2,000 samples at 23,000 counts as 1,000,
            // and one that starts at or after the end is left out.
            const std::int64_t until = std::min(append.position + std::int64_t(append.samples.size()), endSample);
            if (until > append.position) sound.push_back(std::uint32_t(until - append.position));
        }
        std::string runs;
        if (!pictures.empty()) runs += trackFragment(1, videoTicks(log_.video[0].mediaNanos), pictures);
        if (!sound.empty()) runs += trackFragment(2, std::uint32_t(std::max<std::int64_t>(log_.audio[0].position, 0)), sound);
        return moov() + (runs.empty() ? "" : fragmentOf(runs));
    }

    // Without a gate this returns at once. An opened gate stays open, as a shared future stays
    // ready, and a time-out is only noted: the call then goes on.
    void waitAtGate() {
        // A deadline, so a writer that waited for its sink fails the test instead of hanging it.
        if (log_.gate && log_.gate->wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            log_.gateTimedOut = true;
        }
    }

    MovieSinkLog& log_;
    std::filesystem::path file_;
};

}  // namespace

std::vector<float> MovieSinkLog::joinedAudio() const {
    std::vector<float> joined;
    for (const auto& append : audio) joined.insert(joined.end(), append.samples.begin(), append.samples.end());
    return joined;
}

// No append or a single one counts as contiguous; after 480 samples at position 0 the next must
// start at 480.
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
        return std::make_unique<RecordingMovieSink>(log, file);
    };
}

}  // namespace ruvel::test
