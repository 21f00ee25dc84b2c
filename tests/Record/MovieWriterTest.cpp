#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Record/MovieWriter.h"
#include "Support/RecordingMovieSink.h"

namespace ruvel {
namespace {

using test::MovieSinkLog;

constexpr std::uint64_t oneSecondNs = 1'000'000'000;
constexpr std::uint64_t ms(std::uint64_t count) { return count * 1'000'000; }
// The `k`-th time of the movie's frame grid, 15 a second.
constexpr std::uint64_t gridAt(std::uint64_t k) { return k * oneSecondNs / 15; }
// Two ticks of the movie's video time base, to the nanosecond above: times
// this far apart fall on different ticks that are not neighbours.
constexpr std::uint64_t twoTicks = 2 * oneSecondNs / MovieSink::videoTicksPerSecond + 1;
const CaptureEvent movieFailed{CaptureEvent::MovieFailed{}};

// Steps of a recording as the pipeline and the frame task make them.
struct Audio {
    std::size_t count;
    std::int64_t position;
    std::optional<std::uint64_t> begins;
};
struct Pause {};
// The capture stops at this host time.
struct Stop {
    std::uint64_t hostNanos;
};
// A new capture runs from this host time.
struct Resume {
    std::uint64_t hostNanos;
};
struct Shot {
    std::uint64_t hostNanos;
};
using Step = std::variant<Audio, Pause, Stop, Resume, Shot>;

class MovieWriterTest : public testing::Test {
protected:
    MovieWriter& writer() {
        if (!writer_) {
            writer_.emplace(test::recordingMovieSink(sink), "/recording/video.mov.part", VideoFrameSize{64, 36},
                            [this](CaptureEvent event) {
                                std::lock_guard lock(mutex_);
                                events_.push_back(event);
                            });
        }
        return *writer_;
    }

    void audio(std::size_t count, std::int64_t position, std::optional<std::uint64_t> begins = std::nullopt) {
        writer().appendAudio(std::vector<float>(count, 0.25f), position, begins);
    }

    void frame(std::uint64_t hostNanos) {
        auto frame = pool.take(hostNanos);
        ASSERT_TRUE(frame) << "the pool ran dry: a frame was not given back";
        writer().appendVideo(std::move(*frame));
    }

    // A new writer over an empty sink, given `steps`.
    void replay(const std::vector<Step>& steps) {
        writer_.reset();
        sink = MovieSinkLog{};
        for (const auto& step : steps) {
            if (const auto* a = std::get_if<Audio>(&step)) audio(a->count, a->position, a->begins);
            if (std::holds_alternative<Pause>(step)) writer().pause();
            if (const auto* s = std::get_if<Stop>(&step)) writer().stopAt(s->hostNanos);
            if (const auto* r = std::get_if<Resume>(&step)) writer().resumeAt(r->hostNanos);
            if (const auto* s = std::get_if<Shot>(&step)) frame(s->hostNanos);
        }
    }

    std::vector<CaptureEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::vector<std::uint64_t> writtenFrameTimes() const {
        std::vector<std::uint64_t> times;
        for (const auto& video : sink.video) times.push_back(video.mediaNanos);
        return times;
    }

    void TearDown() override {
        writer_.reset();
        EXPECT_EQ(pool.inUse(), 0u) << "a frame was not given back to its pool";
    }

    MovieSinkLog sink;
    FramePool pool{{64, 36}, FramePool::screenPictures};
    std::optional<MovieWriter> writer_;

private:
    std::mutex mutex_;
    std::vector<CaptureEvent> events_;
};

TEST_F(MovieWriterTest, MakesItsSinkForTheFileAndSize) {
    writer();
    EXPECT_EQ(sink.file, "/recording/video.mov.part");
    EXPECT_EQ(sink.size, (VideoFrameSize{64, 36}));
}

TEST_F(MovieWriterTest, DropsFramesOutsideAStretchAndFramesThatDoNotRise) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::uint64_t> written;  // media times of the frames that reached the sink
    };
    const Case cases[] = {
        {"before the first stretch",
         {Shot{5 * oneSecondNs}, Audio{480, 0, 5 * oneSecondNs}, Shot{6 * oneSecondNs}},
         {1 * oneSecondNs}},
        {"before the stretch's start",
         {Audio{480, 0, 5 * oneSecondNs}, Shot{4 * oneSecondNs}, Shot{5 * oneSecondNs}},
         {0}},
        {"after a pause", {Audio{480, 0, 5 * oneSecondNs}, Pause{}, Shot{6 * oneSecondNs}}, {}},
        {"the next stretch starts where the audio ended",
         {Audio{48'000, 0, 1 * oneSecondNs}, Pause{}, Shot{30 * oneSecondNs}, Audio{480, 48'000, 40 * oneSecondNs},
          Shot{40 * oneSecondNs + 5}},
         {1 * oneSecondNs}},
        // A new stretch at 1 s that places its frames from media time 0 again.
        {"earlier than the last written",
         {Audio{48'000, 0, 0}, Shot{ms(200)}, Audio{480, 0, ms(1'000)}, Shot{ms(1'100)}, Shot{ms(1'400)}},
         {ms(200), ms(400)}},
        // Frames come by a path of their own, which lags the audio's on a busy machine or runs ahead of it.
        {"a frame of the stretch that comes after its pause",
         {Audio{48'000, 0, 1 * oneSecondNs}, Pause{}, Shot{1 * oneSecondNs + ms(600)}},
         {ms(600)}},
        {"one that comes after the next stretch began",
         {Audio{48'000, 0, 1 * oneSecondNs}, Pause{}, Audio{480, 48'000, 10 * oneSecondNs},
          Shot{1 * oneSecondNs + ms(600)}, Shot{10 * oneSecondNs + 5}},
         {ms(600), 1 * oneSecondNs}},
        {"a frame captured after the capture stopped",
         {Audio{4'800, 0, 1 * oneSecondNs}, Shot{1 * oneSecondNs + gridAt(1)}, Stop{1 * oneSecondNs + ms(200)},
          Shot{1 * oneSecondNs + gridAt(4)}, Audio{9'600, 4'800, std::nullopt}, Pause{}},
         {gridAt(1)}},
        {"one captured before the stop that comes after it",
         {Audio{4'800, 0, 1 * oneSecondNs}, Stop{1 * oneSecondNs + ms(200)}, Shot{1 * oneSecondNs + gridAt(2)},
          Pause{}},
         {gridAt(2)}},
        {"the next stretch after a stop",
         {Audio{48'000, 0, 1 * oneSecondNs}, Stop{2 * oneSecondNs}, Pause{}, Shot{3 * oneSecondNs},
          Audio{480, 48'000, 5 * oneSecondNs}, Shot{5 * oneSecondNs + gridAt(1)}},
         {1 * oneSecondNs + gridAt(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replay(c.steps);
        const auto written = writer().finish();
        ASSERT_TRUE(written);
        EXPECT_EQ(writtenFrameTimes(), c.written);
        EXPECT_EQ(written->frames, static_cast<std::int64_t>(c.written.size()));
        EXPECT_EQ(writer().frames(), written->frames);
        EXPECT_EQ(pool.inUse(), 0u);
    }
}

// After a resume or a device change, the capture before may take seconds to
// stop, and its last audio comes only then, with the new capture's after it:
// the new capture's frames go in from its start all the same, and its audio,
// captured a little after that start, then ties the stretch to its time.
TEST_F(MovieWriterTest, ACaptureThatResumesKeepsItsFramesBeforeTheAudioOfTheOneBeforeEnds) {
    constexpr std::uint64_t start = oneSecondNs;
    constexpr std::uint64_t stop = 3 * oneSecondNs;  // 2 s of the first capture's audio
    struct Case {
        const char* name;
        std::uint64_t resumed;  // the new capture's start: at once on a device change, later on a resume
    };
    const Case cases[] = {{"a device change", stop}, {"a resume", stop + 5 * oneSecondNs}};
    pool = FramePool{{64, 36}, 100};  // the writer may lag behind the captures
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps{Audio{48'000, 0, start}};
        for (std::uint64_t k = 0; k < 30; ++k) steps.push_back(Shot{start + gridAt(k)});
        steps.push_back(Stop{stop});
        steps.push_back(Resume{c.resumed});
        // The stop takes a second: the new capture's frames meanwhile.
        for (std::uint64_t k = 0; k < 15; ++k) steps.push_back(Shot{c.resumed + gridAt(k)});
        steps.push_back(Audio{48'000, 48'000, std::nullopt});
        steps.push_back(Pause{});
        steps.push_back(Audio{4'800, 96'000, c.resumed + ms(5)});
        for (std::uint64_t k = 15; k < 30; ++k) steps.push_back(Shot{c.resumed + gridAt(k)});
        replay(steps);
        ASSERT_TRUE(writer().finish());
        std::vector<std::uint64_t> expected;
        for (std::uint64_t k = 0; k < 60; ++k) expected.push_back(gridAt(k));
        EXPECT_EQ(writtenFrameTimes(), expected);
    }
}

// After a Pause and Resume the captures come at a phase of their own: each
// picture of the new capture stands within half an interval of its time,
// however far past the old grid's next time its first one came.
TEST_F(MovieWriterTest, AResumedCapturesPicturesTakeUpTheGridAtTheirOwnPhase) {
    constexpr std::uint64_t start = oneSecondNs;
    constexpr std::uint64_t stop = 3 * oneSecondNs;  // 2 s of the first capture's audio
    constexpr std::uint64_t resumed = stop + 5 * oneSecondNs;
    pool = FramePool{{64, 36}, 100};  // the writer may lag behind the captures
    for (const std::uint64_t phase : {ms(10), ms(40), ms(60)}) {
        SCOPED_TRACE(phase);
        std::vector<Step> steps{Audio{48'000, 0, start}};
        for (std::uint64_t k = 0; k < 30; ++k) steps.push_back(Shot{start + gridAt(k)});
        steps.push_back(Stop{stop});
        steps.push_back(Resume{resumed});
        steps.push_back(Audio{48'000, 48'000, std::nullopt});
        steps.push_back(Pause{});
        steps.push_back(Audio{4'800, 96'000, resumed});
        for (std::uint64_t k = 0; k < 15; ++k) steps.push_back(Shot{resumed + phase + gridAt(k)});
        replay(steps);
        ASSERT_TRUE(writer().finish());
        const std::vector<std::uint64_t> written = writtenFrameTimes();
        ASSERT_EQ(written.size(), 45u);
        for (std::uint64_t k = 0; k < 15; ++k) {
            const double captured = double(2 * oneSecondNs + phase + gridAt(k));
            EXPECT_NEAR(double(written[30 + k]), captured, double(gridAt(1)) / 2) << "picture " << k << " after";
        }
    }
}

// The audio comes as late as the capture's slower stream, seconds for some
// microphones: meanwhile the frames past it hold no picture of the screen's
// pool but the newest, or the screen would skip its pictures.
TEST_F(MovieWriterTest, FramesPastTheAudioGoInAtOnce) {
    audio(480, 0, oneSecondNs);
    for (std::uint64_t k = 1; k <= 2 * FramePool::screenPictures; ++k) {
        frame(oneSecondNs + gridAt(k));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (writer().frames() < std::int64_t(k - 1) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(writer().frames(), std::int64_t(k - 1)) << "frame " << k;
        EXPECT_EQ(pool.inUse(), 1u) << "frame " << k;
    }
}

// Frames bunch on a busy machine: a capture held up comes late and the next
// one right after it, pictures queued during a stall come in a burst, a
// stretch that begins where the audio ended places its first frame just
// after the last one of the stretch before. The movie keeps one frame each
// frame interval, on the grid, with the newest picture of that interval.
TEST_F(MovieWriterTest, KeepsOneFrameAFrameIntervalWithTheNewestPicture) {
    constexpr std::uint64_t start = 10 * oneSecondNs;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<MovieSinkLog::Video> written;  // media time and capture time of each frame written
    };
    const Case cases[] = {
        // Each after a capture an interval before it, which gives the captures' phase.
        {"stamped alike",
         {Shot{start + ms(100) - gridAt(1)}, Shot{start + ms(100)}, Shot{start + ms(100)}, Shot{start + ms(100) + 1}},
         {{gridAt(1), start + ms(100) - gridAt(1)}, {gridAt(2), start + ms(100) + 1}}},
        {"a burst a tick apart",
         {Shot{start + gridAt(2)}, Shot{start + gridAt(3)}, Shot{start + gridAt(3) + 11'000},
          Shot{start + gridAt(3) + 22'000}, Shot{start + gridAt(4)}},
         {{gridAt(2), start + gridAt(2)}, {gridAt(3), start + gridAt(3) + 22'000}, {gridAt(4), start + gridAt(4)}}},
        // The first picture has no capture before it to give the phase:
        // pictures a tick of the file's time base after it are still one
        // moment with it.
        {"stamped alike on the first picture",
         {Shot{start + ms(100)}, Shot{start + ms(100)}, Shot{start + ms(100) + 1}},
         {{gridAt(2), start + ms(100) + 1}}},
        {"a burst on the first picture",
         {Shot{start + gridAt(3)}, Shot{start + gridAt(3) + 11'000}, Shot{start + gridAt(3) + 22'000},
          Shot{start + gridAt(4)}},
         {{gridAt(3), start + gridAt(3) + 22'000}, {gridAt(4), start + gridAt(4)}}},
        // Two ticks after it, the next capture on time after a first one
        // late by all but those ticks of an interval: both stay, the first
        // on the grid time before.
        {"the next capture two ticks after the first picture",
         {Shot{start + gridAt(3) - twoTicks}, Shot{start + gridAt(3)}, Shot{start + gridAt(4)}},
         {{gridAt(2), start + gridAt(3) - twoTicks}, {gridAt(3), start + gridAt(3)}, {gridAt(4), start + gridAt(4)}}},
        {"a late capture and the punctual one after it",
         {Shot{start + gridAt(1)}, Shot{start + gridAt(1) + ms(50)}, Shot{start + gridAt(2) + ms(1)},
          Shot{start + gridAt(3)}},
         {{gridAt(1), start + gridAt(1)}, {gridAt(2), start + gridAt(2) + ms(1)}, {gridAt(3), start + gridAt(3)}}},
        {"30 a second",
         {Shot{start}, Shot{start + ms(33)}, Shot{start + ms(67)}, Shot{start + ms(100)}},
         {{0, start + ms(33)}, {gridAt(1), start + ms(67)}, {gridAt(2), start + ms(100)}}},
        {"a stretch that begins just after the last frame",
         {Shot{start + ms(990)}, Pause{}, Audio{4'800, 48'000, 20 * oneSecondNs}, Shot{20 * oneSecondNs + 5},
          Shot{20 * oneSecondNs + ms(70)}},
         {{gridAt(15), 20 * oneSecondNs + 5}, {gridAt(16), 20 * oneSecondNs + ms(70)}}},
        {"a burst just past the middle of an interval",
         {Shot{start + gridAt(3)}, Shot{start + gridAt(3) + ms(35)}, Shot{start + gridAt(3) + ms(35) + 11'000},
          Shot{start + gridAt(3) + ms(35) + 22'000}, Shot{start + gridAt(5)}},
         {{gridAt(3), start + gridAt(3)},
          {gridAt(4), start + gridAt(3) + ms(35) + 22'000},
          {gridAt(5), start + gridAt(5)}}},
        {"a picture captured before the kept one comes too late",
         {Shot{start + gridAt(3) + ms(10)}, Shot{start + gridAt(3) + ms(5)}, Shot{start + gridAt(4)}},
         {{gridAt(3), start + gridAt(3) + ms(10)}, {gridAt(4), start + gridAt(4)}}},
        // A capture an interval after the one before follows it on the grid, past its own nearest time.
        {"a burst on a capture that follows the one before",
         {Shot{start + ms(34)}, Shot{start + gridAt(1) + ms(34)}, Shot{start + gridAt(2) + ms(32)},
          Shot{start + gridAt(2) + ms(32) + 11'000}, Shot{start + gridAt(4) + ms(33)}},
         {{gridAt(1), start + ms(34)},
          {gridAt(2), start + gridAt(1) + ms(34)},
          {gridAt(3), start + gridAt(2) + ms(32) + 11'000},
          {gridAt(4), start + gridAt(4) + ms(33)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps{Audio{48'000, 0, start}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        replay(steps);
        const auto written = writer().finish();
        ASSERT_TRUE(written);
        EXPECT_EQ(sink.video, c.written);
        EXPECT_EQ(written->frames, static_cast<std::int64_t>(c.written.size()));
        EXPECT_EQ(pool.inUse(), 0u) << "a picture replaced went back to its pool";
    }
}

// A capture at the movie's rate may stand at any phase against the grid, and
// a busy machine wakes it late now and then, by up to an interval: rounded to
// the nearest grid time, a late capture would fall on the time of the one
// before it, or leave a grid time empty. Each capture still gets its own
// frame, one interval after the one before, no further from its capture than
// half an interval and the captures' lateness (a late first one's does not
// carry over to the rest), and the movie lasts as long as its audio.
TEST_F(MovieWriterTest, KeepsEveryCaptureThatComesAtTheFrameRateWhateverItsPhaseAndLateness) {
    constexpr std::uint64_t start = 10 * oneSecondNs;
    constexpr std::uint64_t interval = gridAt(1);
    constexpr std::uint64_t captures = 150;
    const std::uint64_t phases[] = {0, interval / 4, ms(20), interval / 2 - ms(2), interval / 2 - ms(1),
                                    interval / 2, interval * 3 / 4};
    struct Case {
        const char* name;
        std::uint64_t most;   // the lateness of the latest captures
        std::uint64_t first;  // the first capture's; the others' go from 0 to `most`, unevenly
    };
    const Case cases[] = {
        {"up to 4 ms late", ms(4), 0},
        {"up to 12 ms late", ms(12), 0},
        {"up to 16 ms late", ms(16), 0},
        {"up to 25 ms late", ms(25), 0},
        {"up to 40 ms late", ms(40), 0},
        {"up to 60 ms late", ms(60), 0},
        {"up to 65 ms late", ms(65), 0},
        {"the first a third of an interval late, the others up to 60 ms", ms(60), interval / 3},
        // The next capture, on time, comes less than half an interval after
        // a first one late by more: the grid time before the first is free.
        {"the first a third of an interval late, the others up to 4 ms", ms(4), interval / 3},
        {"the first half an interval late, the others up to 4 ms", ms(4), interval / 2},
        {"the first two thirds of an interval late, the others up to 4 ms", ms(4), interval * 2 / 3},
        {"the first most of an interval late, the others up to 4 ms", ms(4), interval - ms(4)},
        {"the first most of an interval late, the others up to 60 ms", ms(60), interval - ms(4)},
        {"the first late by all but two ticks of an interval, the others on time", 0, interval - twoTicks},
        // Its lateness takes the first to the grid time after its due one.
        {"the first 15 ms late, the others up to 1 ms", ms(1), ms(15)},
    };
    pool = FramePool{{64, 36}, captures};  // the writer may lag behind the captures
    for (const auto& c : cases) {
        for (const std::uint64_t phase : phases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(phase / 1000) + " µs after the grid");
            const auto late = [&](std::uint64_t i) { return i == 0 ? c.first : c.most * (i * 7 % 5) / 4; };
            std::vector<Step> steps{Audio{480'000, 0, start}};
            std::vector<std::uint64_t> captured;
            for (std::uint64_t i = 0; i < captures; ++i) {
                captured.push_back(start + gridAt(i) + phase + late(i));
                steps.push_back(Shot{captured.back()});
            }
            replay(steps);
            const auto written = writer().finish();
            ASSERT_TRUE(written);
            EXPECT_EQ(written->durationMs, 10'000);
            EXPECT_EQ(sink.video.size(), captures) << "captures lost";
            if (sink.video.size() != captures) continue;
            const std::uint64_t first = (sink.video[0].mediaNanos * 15 + oneSecondNs / 2) / oneSecondNs;
            for (std::size_t i = 0; i < sink.video.size(); ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                EXPECT_EQ(sink.video[i].hostNanos, captured[i]);
                const std::uint64_t media = captured[i] - start;
                EXPECT_LE(std::max(sink.video[i].mediaNanos, media) - std::min(sink.video[i].mediaNanos, media),
                          interval / 2 + (i == 0 ? c.first : c.most))
                    << "a frame goes far from its capture";
                EXPECT_EQ(sink.video[i].mediaNanos, gridAt(first + i)) << "a grid time left empty or taken twice";
            }
        }
    }
}

// Captures faster than the movie's rate each come less than an interval
// after the one before: taking the next grid time for each would push the
// frames ever later against the audio.
TEST_F(MovieWriterTest, CapturesFasterThanTheRateStayNearTheirTimes) {
    constexpr std::uint64_t start = 10 * oneSecondNs;
    constexpr std::uint64_t interval = gridAt(1);
    pool = FramePool{{64, 36}, 200};
    for (const std::uint64_t perSecond : {16u, 20u, 30u, 60u}) {
        SCOPED_TRACE(std::to_string(perSecond) + " a second");
        std::vector<Step> steps{Audio{480'000, 0, start}};
        for (std::uint64_t i = 0; i < 3 * perSecond; ++i) steps.push_back(Shot{start + i * oneSecondNs / perSecond});
        replay(steps);
        ASSERT_TRUE(writer().finish());
        EXPECT_LE(sink.video.size(), 46u);
        for (const auto& video : sink.video) {
            const std::uint64_t captured = video.hostNanos - start;
            EXPECT_LT(video.mediaNanos, captured + interval) << "a frame placed far after its capture";
            EXPECT_LE(captured, video.mediaNanos + interval / 2) << "a frame placed before its capture";
        }
    }
}

TEST_F(MovieWriterTest, LastsUntilTheEndOfTheAudioOrTheLatestFrame) {
    audio(4'800, 96'000, 10 * oneSecondNs);
    const auto audioOnly = writer().finish();
    EXPECT_EQ(audioOnly, (MovieWritten{2'100, 0}));
    EXPECT_EQ(sink.audio, (std::vector<MovieSinkLog::Audio>{{96'000, std::vector<float>(4'800, 0.25f)}}));

    writer_.reset();
    sink = MovieSinkLog{};
    audio(4'800, 0, 10 * oneSecondNs);  // 100 ms of audio, then a frame at 600 ms
    frame(10 * oneSecondNs + ms(600));
    EXPECT_EQ(writer().finish(), (MovieWritten{600, 1}));
}

TEST_F(MovieWriterTest, EmptyAudioWithAHostTimeBeginsAStretchAndWritesNothing) {
    audio(0, 48'000, 2 * oneSecondNs);
    frame(2 * oneSecondNs + 7);
    EXPECT_EQ(writer().finish(), (MovieWritten{1'000, 1}));
    EXPECT_TRUE(sink.audio.empty());
    EXPECT_EQ(sink.audioCalls, 0);
    EXPECT_EQ(writtenFrameTimes(), (std::vector<std::uint64_t>{1 * oneSecondNs}));
}

TEST_F(MovieWriterTest, ReportsTheFirstFailureOnceAndIgnoresEveryLaterAppend) {
    struct Case {
        const char* name;
        int failAudioCall, failVideoCall;
        std::size_t audioWritten, framesWritten;
    };
    // A frame is written once the next one takes a later grid time.
    const Case cases[] = {{"audio fails first", 2, 0, 1, 0}, {"a frame fails first", 0, 2, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer_.reset();
        sink = MovieSinkLog{};
        sink.failAudioCall = c.failAudioCall;
        sink.failVideoCall = c.failVideoCall;
        audio(4'800, 0, 0);
        frame(ms(10));
        audio(4'800, 4'800);
        frame(ms(110));
        audio(4'800, 9'600);  // a later stretch may still begin, nothing is written
        audio(0, 14'400, 10 * oneSecondNs);
        frame(10 * oneSecondNs + 1);
        EXPECT_EQ(writer().finish(), std::nullopt);
        EXPECT_EQ(sink.audio.size(), c.audioWritten);
        EXPECT_EQ(sink.video.size(), c.framesWritten);
        EXPECT_EQ(sink.finishes, 1) << "a movie given up is still closed";
    }
    // Each of the two writers reported once.
    EXPECT_EQ(events(), (std::vector<CaptureEvent>{movieFailed, movieFailed}));
}

TEST_F(MovieWriterTest, AFinishThatFailsAnswersNone) {
    sink.failFinish = true;
    audio(4'800, 0, 0);
    EXPECT_EQ(writer().finish(), std::nullopt);
    EXPECT_TRUE(events().empty());
}

TEST_F(MovieWriterTest, ASecondFinishAnswersNoneAndLeavesTheSinkAlone) {
    audio(4'800, 0, 0);
    frame(1);
    EXPECT_EQ(writer().finish(), (MovieWritten{100, 1}));
    audio(480, 4'800);
    frame(2);
    EXPECT_EQ(writer().finish(), std::nullopt);
    EXPECT_EQ(sink.finishes, 1);
    EXPECT_EQ(sink.audio.size(), 1u);
    EXPECT_EQ(writer().frames(), 1);
}

TEST_F(MovieWriterTest, AppendsNeverWaitForTheSink) {
    std::promise<void> open;
    sink.gate = open.get_future().share();
    // The sink holds its first call; everything after it only queues.
    audio(48'000, 0, 0);
    for (std::uint64_t i = 1; i <= 4; ++i) frame(gridAt(i));
    audio(480, 48'000);
    writer().pause();
    open.set_value();
    EXPECT_EQ(writer().finish(), (MovieWritten{1'010, 4}));
    EXPECT_FALSE(sink.gateTimedOut);
    EXPECT_EQ(writtenFrameTimes(), (std::vector<std::uint64_t>{gridAt(1), gridAt(2), gridAt(3), gridAt(4)}));
}

TEST_F(MovieWriterTest, FramesStillQueuedGoBackWhenTheWriterGoes) {
    std::promise<void> open;
    sink.gate = open.get_future().share();
    audio(480, 0, 0);
    for (std::uint64_t i = 1; i <= 3; ++i) frame(i);
    EXPECT_EQ(pool.inUse(), 3u);
    open.set_value();
    writer_.reset();  // TearDown checks the pool
}

}  // namespace
}  // namespace ruvel
