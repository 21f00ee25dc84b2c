#pragma once
// A movie sink that records what reaches it, for the tests of the movie writer
// and the pipeline. What it saw lives in a MovieSinkLog the test owns, so it
// outlives the sink, which the writer owns and destroys. It can fail the n-th
// audio or video append, or the finish, as a full disk would; and it can hold
// every call at a gate until the test opens it, so a test shows that appends
// never wait for the sink. Frames go back to their pool once recorded. Its
// finish writes a fragmented movie of what it was given (Support/MovieBoxes.h),
// which the length reader reads back: the last frame lasting an interval.

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "Record/MovieSink.h"

namespace ruvel::test {

struct MovieSinkLog {
    struct Audio {
        std::int64_t position;
        std::vector<float> samples;
        bool operator==(const Audio&) const = default;
    };
    struct Video {
        std::uint64_t mediaNanos;
        std::uint64_t hostNanos;
        bool operator==(const Video&) const = default;
    };

    // Set before the writer is made. Calls are counted from 1; 0 fails none.
    int failAudioCall = 0;
    int failVideoCall = 0;
    bool failFinish = false;
    // The file holds the media before this time only (ns), as a movie that
    // ends short of what its writer was given.
    std::optional<std::uint64_t> fileEndsAt;
    std::optional<std::shared_future<void>> gate;

    // Read once the writer has finished or is gone.
    std::filesystem::path file;
    VideoFrameSize size;
    std::vector<Audio> audio;
    std::vector<Video> video;
    int audioCalls = 0;
    int videoCalls = 0;
    int finishes = 0;
    bool gateTimedOut = false;

    // The samples of every audio append joined, and whether each began where
    // the one before it ended.
    std::vector<float> joinedAudio() const;
    bool audioIsContiguous() const;
};

MovieSinkFactory recordingMovieSink(MovieSinkLog& log);

}  // namespace ruvel::test
