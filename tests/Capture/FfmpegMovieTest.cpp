/*
 * Records short movies through the sink that FfmpegMovie::makeSink gives, then reads the files
 * back to check what was really written. Recordings mostly go through test::MovieRecording, whose
 * writer takes sound and frames stamped with host times; one test feeds the sink directly with
 * sample positions. A movie is probed after finish(), and the probed streams are compared with
 * frame counts, times and sample counts worked out from the input. Helpers read the file by other
 * routes too: a small box parser counts the frames in whole fragments, and the ffmpeg tool decodes
 * a movie and reports its complaints. The last tests cover a failing write, the CPUs the encoder's
 * threads may use, and settings or files that makeSink refuses.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/FileSystemError.h"
#include "MovieProbe.h"
#include "Record/CaptureError.h"
#include "Record/MovieWriter.h"
#include "Support/FileSizeLimit.h"
#include "Support/FolderNames.h"
#include "Support/MovieRecording.h"
#include "Support/TempDir.h"
#include "movie/FfmpegMovie.h"

namespace ruvel {
namespace {

using test::ProbedStream;
using test::probeMovie;

constexpr std::uint64_t second = 1'000'000'000;
// Integer division cuts this down: at 15 frames a second it is 66,666,666 ns, so 15 of them fall
// 10 ns short of a second.
constexpr std::uint64_t frameNanos = second / VideoFormat::framesPerSecond;
constexpr std::uint64_t startHost = 7 * second;  // the monotonic clock does not start at 0
constexpr int chunkSamples = test::MovieRecording::chunkSamples;

// Gives the first stream of the type, or null when there is none. The pointer leads into
// movie.streams, so the movie must be a variable that outlives it, not a temporary.
const ProbedStream* streamOf(const test::ProbedMovie& movie, AVMediaType type) {
    for (const auto& stream : movie.streams) {
        if (stream.type == type) return &stream;
    }
    return nullptr;
}

class FfmpegMovieTest : public testing::Test {
protected:
    // Must stay declared before `file`, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    test::TempDir dir;
    std::filesystem::path file = dir / "video.mov.part";
};

TEST_F(FfmpegMovieTest, WritesHevcTaggedHvc1AndMonoAacOfTheSameLength) {
    test::MovieRecording recording(FfmpegMovie::makeSink, file, {640, 360});
    recording.stretch(startHost, 10);
    const auto written = recording.writer().finish();
    ASSERT_TRUE(written);
    // 10 s at 15 frames a second.
    EXPECT_EQ(written->frames, 150);
    // Once finish() has returned, no picture of the pool may still be held.
    EXPECT_EQ(recording.pool().inUse(), 0u);
    EXPECT_TRUE(recording.events().empty());

    const auto movie = probeMovie(file);
    ASSERT_EQ(movie.error, "");
    ASSERT_EQ(movie.streams.size(), 2u);
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    const auto* audio = streamOf(movie, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codec, AV_CODEC_ID_HEVC);
    // HEVC in a QuickTime movie may be tagged hvc1 or hev1; QuickTime's own player expects hvc1.
    EXPECT_EQ(video->tag, MKTAG('h', 'v', 'c', '1'));
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 360);
    EXPECT_NEAR(video->decodedFrames, 150, 1);
    EXPECT_NEAR(static_cast<double>(video->pts.size()), 150, 1);
    EXPECT_NEAR(video->durationSeconds(), 10, 1.0 / 15);
    EXPECT_EQ(audio->codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio->sampleRate, 48'000);
    EXPECT_EQ(audio->channels, 1);
    EXPECT_NEAR(audio->durationSeconds(), 10, 1.0 / 15);
    // The encoder's priming and the padding of its last frame come on top.
    EXPECT_GE(audio->decodedSamples, 480'000);
    // 480,000 samples need 469 AAC frames of 1,024, which hold 480,256; with 1,024 of priming that
    // is 481,280, inside the bound of 482,048.
    EXPECT_LE(audio->decodedSamples, 480'000 + 2 * 1024);
}

// A file that cannot be opened gives an empty string, not an error.
std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Needs four bytes from `at` on. The cast to an unsigned byte matters where char is signed: a byte
// of 0x80 or more would otherwise be extended with ones and overwrite the higher bytes. The bytes
// 00 00 01 02 give 258.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The frames of track 1 (the video) in the fragments of `bytes` whose movie
// fragment box and media data both lie wholly inside the first `length` bytes.
int framesInWholeFragments(const std::string& bytes, std::size_t length) {
    // Offsets count from the start of the whole file, also for nested boxes; `body` is the first
    // byte after the header and `end` is one past the last.
    struct Box {
        std::string type;
        std::size_t start, body, end;
    };
    // Lists the boxes that lie side by side in a range, without going into them; calling it again
    // with a box's body and end gives its children. A box starts with a 32-bit size, which
    // includes the header, and a four-letter type.
    auto boxesIn = [&](std::size_t from, std::size_t to) {
        std::vector<Box> boxes;
        while (from + 8 <= to) {
            std::size_t size = bigEndian32(bytes, from);
            std::size_t header = 8;
            // A size of 1 means that the real one follows the type as 64 bits, which makes the
            // header 16 bytes long.
            if (size == 1) {
                size = static_cast<std::size_t>(bigEndian32(bytes, from + 8)) << 32 | bigEndian32(bytes, from + 12);
                header = 16;
            } else if (size == 0) {
                // A size of 0 means that the box runs to the end of what encloses it.
                size = to - from;
            }
            // A size smaller than its own header is malformed, and one of 0 here would keep the
            // loop on the same spot for good.
            if (size < header) break;
            boxes.push_back({bytes.substr(from + 4, 4), from, from + header, from + size});
            from += size;
        }
        return boxes;
    };
    int frames = 0;
    // The whole movie is parsed, not the shortened part, so that a fragment the cut goes through
    // still shows its true end and is left out by the comparison with `length`.
    const auto top = boxesIn(0, bytes.size());
    for (std::size_t i = 0; i + 1 < top.size(); ++i) {
        // The moof comes right before its mdat, so an mdat that ends within `length` proves that
        // both do.
        if (top[i].type != "moof" || top[i + 1].type != "mdat" || top[i + 1].end > length) continue;
        for (const auto& traf : boxesIn(top[i].body, top[i].end)) {
            if (traf.type != "traf") continue;
            bool video = false;
            for (const auto& box : boxesIn(traf.body, traf.end)) {
                // In tfhd and in trun alike, four bytes of version and flags come first; the next
                // four are the track's number in tfhd and the count of samples in trun. The tfhd
                // has to come before the runs it describes, since it decides whether they count.
                if (box.type == "tfhd") video = bigEndian32(bytes, box.body + 4) == 1;
                if (box.type == "trun" && video) frames += static_cast<int>(bigEndian32(bytes, box.body + 4));
            }
        }
    }
    return frames;
}

// The movie is written under any name its recording's folder has, and reads
// back whole.
TEST_F(FfmpegMovieTest, WritesUnderEveryFolderName) {
    for (const test::FolderName& name : test::folderNames) {
        const std::filesystem::path movieFile = dir / name.name / "video.mov.part";
        SCOPED_TRACE(std::string(name.kind) + ": " + movieFile.string());
        std::filesystem::create_directories(movieFile.parent_path());
        test::MovieRecording recording(FfmpegMovie::makeSink, movieFile, {320, 180});
        recording.stretch(startHost, 1);
        ASSERT_TRUE(recording.writer().finish());
        const auto movie = probeMovie(movieFile);
        EXPECT_EQ(movie.error, "");
        const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        // One second of recording is 15 frames.
        EXPECT_NEAR(video->decodedFrames, 15, 1);
    }
}

TEST_F(FfmpegMovieTest, ACopyCutShortStillPlaysItsWholeFragments) {
    test::MovieRecording recording(FfmpegMovie::makeSink, file, {320, 180});
    recording.stretch(startHost, 10);
    ASSERT_TRUE(recording.writer().finish());

    const std::string bytes = bytesOf(file);
    const std::size_t cut = bytes.size() * 6 / 10;
    const auto shortCopy = dir / "cut.mov";
    // The stream is a temporary, closed at the end of this statement, so the copy is complete on
    // disk before it is probed.
    std::ofstream(shortCopy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
    const int whole = framesInWholeFragments(bytes, cut);
    EXPECT_GE(whole, 45) << "at least two fragments of 2 s lie before the cut";

    const auto movie = probeMovie(shortCopy);
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    // A lower bound, because the decoder may also get frames out of the fragment that was cut
    // through, as far as its data reaches.
    EXPECT_GE(video->decodedFrames, whole);
}

// Frames far apart keep their times to the tick, frames a tick apart become
// one: no two frames of a movie are closer than a frame interval.
TEST_F(FfmpegMovieTest, FramesFarApartKeepTheirTimesToTheTickAndFramesATickApartBecomeOne) {
    // A tick of the 90,000 a second lasts 11,111.1 ns; the division drops the fraction and the 1
    // added makes it 11,112 ns, so that a step is never less than a tick.
    constexpr std::uint64_t tick = second / 90'000 + 1;
    test::MovieRecording recording(FfmpegMovie::makeSink, file, {320, 180});
    recording.writer().appendAudio(std::vector<float>(chunkSamples), 0, startHost);
    for (std::uint64_t media : {0 * second, 1 * second, 1 * second + tick, 31 * second + tick}) {
        recording.frame(startHost + media);
    }
    // Four frames go in and three come out: the one a tick after 1 s becomes one with the frame at
    // 1 s.
    ASSERT_EQ(recording.writer().finish(), (MovieWritten{31'000, 3}));

    const auto movie = probeMovie(file);
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    ASSERT_EQ(video->timeBase.num, 1);
    ASSERT_EQ(video->timeBase.den, 90'000);
    ASSERT_EQ(video->pts.size(), 3u);
    EXPECT_EQ(video->decodedFrames, 3);
    // A track without an edit list starts with its first sample; the frames
    // after it sit behind the AAC encoder's 1,024 priming samples (1,920
    // ticks), as their sound does.
    const std::vector<std::int64_t> expected{0, 90'000 + 1'920, 2'790'000 + 1'920};
    // The last frame came at 31 s and a tick, yet is expected at 31 s exactly: 31 × 90,000 =
    // 2,790,000, before the shift by the priming.
    EXPECT_EQ(video->pts, expected);
    EXPECT_EQ(video->end - video->pts.back(), 90'000 / 15) << "the last frame lasts one frame interval";
}

// What FFmpeg's own tool says of a movie as it decodes the whole of it: nothing when all is well.
std::string ffmpegComplaints(const std::filesystem::path& movie) {
    // The path goes between single quotes in a shell command, and a quote inside it would end them
    // early. The text returned makes the caller's comparison with an empty string fail.
    if (movie.string().find('\'') != std::string::npos) return "a path the shell cannot quote";
    // popen hands over standard output alone, so the errors are sent there; the null format writes
    // no media that could mix with them. -nostdin keeps ffmpeg from reading the test's own input.
    const std::string command = "ffmpeg -nostdin -v error -i '" + movie.string() + "' -f null - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "ffmpeg could not be started";
    std::string said;
    char buffer[4096];
    // Bounds what a badly broken movie can make the test collect: reading stops once 64 KiB are
    // there.
    while (said.size() < 64 * 1024) {
        const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get());
        if (read == 0) break;
        said.append(buffer, read);
    }
    // release() takes the pipe from the unique_ptr, so that it is closed once and its status can
    // be read here. That is the raw wait status: an exit code of 1 shows as 256.
    const int status = ::pclose(pipe.release());
    if (status != 0) said += "(ffmpeg ended with status " + std::to_string(status) + ")";
    return said;
}

// A capture at the frame rate that stands near the middle between two grid
// times, a few milliseconds late now and then, is a frame each, one interval
// after the one before: no picture lost, none held twice as long.
TEST_F(FfmpegMovieTest, CapturesAtTheFrameRateHalfAnIntervalOffTheGridKeepAFrameEach) {
    constexpr int captures = 150;
    test::MovieRecording recording(FfmpegMovie::makeSink, file, {320, 180});
    recording.writer().appendAudio(std::vector<float>(10 * 48'000), 0, startHost);
    for (std::uint64_t i = 0; i < captures; ++i) {
        // The remainder is taken before the multiplication, so the delays go 0, 2, 4, 1, 3 ms and
        // start again. With the 2 ms taken off below, captures stand from 2 ms before to 2 ms
        // after the middle between two grid times.
        const std::uint64_t late = i * 7 % 5 * 1'000'000;  // 0 to 4 ms
        recording.frame(startHost + i * second / VideoFormat::framesPerSecond + frameNanos / 2 - 2'000'000 + late);
    }
    const auto written = recording.writer().finish();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, captures);

    const auto movie = probeMovie(file);
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->decodedFrames, captures);
    // The first frame starts the track, before the AAC encoder's priming that the others sit behind.
    const auto interval = av_rescale_q(1, {1, VideoFormat::framesPerSecond}, video->timeBase);
    for (std::size_t i = 2; i < video->pts.size(); ++i) {
        EXPECT_EQ(video->pts[i] - video->pts[i - 1], interval) << "between frames " << i - 1 << " and " << i;
    }
    EXPECT_EQ(ffmpegComplaints(file), "");
}

// Host time runs on for 3 s while the writer is paused, but the movie must not: two stretches of 2
// s make 60 frames and 4 s, not 7.
TEST_F(FfmpegMovieTest, DropsFramesBetweenStretchesAndKeepsTheAudioContinuous) {
    test::MovieRecording recording(FfmpegMovie::makeSink, file, {320, 180});
    recording.stretch(startHost, 2);
    recording.writer().pause();
    for (std::uint64_t host = startHost + 2 * second; host < startHost + 5 * second; host += frameNanos) {
        recording.frame(host);
    }
    recording.stretch(startHost + 5 * second, 2);
    const auto written = recording.writer().finish();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->frames, 60);

    const auto movie = probeMovie(file);
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    const auto* audio = streamOf(movie, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->decodedFrames, 60);
    EXPECT_NEAR(video->durationSeconds(), 4, 1.0 / 15);
    EXPECT_GE(audio->decodedSamples, 4 * 48'000);
    EXPECT_LE(audio->decodedSamples, 4 * 48'000 + 2 * 1024);
    // An AAC packet holds 1,024 samples, so equal steps of 1,024 through the whole track show that
    // the two stretches join without a seam. The assertion ends the test at the first break
    // instead of reporting each packet after it.
    for (std::size_t i = 1; i < audio->pts.size(); ++i) {
        ASSERT_EQ(audio->pts[i] - audio->pts[i - 1], 1024) << "a gap or overlap in the audio at packet " << i;
    }
}

// Works on the sink itself, where the second argument is the sample position at which the chunk
// belongs. The track grows to 1,024, then to 5,120 with the silence, then to 6,144, as the last
// chunk adds just its second half. No frame is given, and the movie must still read back without
// an error.
TEST_F(FfmpegMovieTest, FillsAGapInTheAudioWithSilenceAndDropsAnOverlap) {
    {
        auto sink = FfmpegMovie::makeSink(file, {320, 180});
        sink->appendAudio(std::vector<float>(1'024, 0.25f), 0);
        sink->appendAudio(std::vector<float>(1'024, 0.25f), 4'096);  // 3,072 samples of silence before it
        sink->appendAudio(std::vector<float>(2'048, 0.25f), 4'096);  // its first half is there already
        sink->finish();
    }
    const auto movie = probeMovie(file);
    ASSERT_EQ(movie.error, "");
    const auto* audio = streamOf(movie, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(audio);
    // Six frames of 1,024 samples after the encoder's 1,024 priming samples.
    EXPECT_EQ(audio->decodedSamples, 1'024 + 6'144);
}

TEST_F(FfmpegMovieTest, AWriteThatFailsIsReportedOnceAndTheMovieIsLost) {
    // The function runs in a child process under the limit, where a failed expectation would not
    // reach this test; so all that is to be checked is folded into the one bool that comes back.
    const bool reportedOnce = test::withFileSizeLimit(100 * 1024, [&] {
        test::MovieRecording recording(FfmpegMovie::makeSink, file, {640, 360});
        recording.stretch(startHost, 6);
        const auto written = recording.writer().finish();
        // The failure has to show in both ways, in what finish() returns and as exactly one event,
        // and the pictures must be back in the pool even so.
        return !written && recording.events() == std::vector<CaptureEvent>{CaptureEvent{CaptureEvent::MovieFailed{}}} &&
               recording.pool().inUse() == 0;
    });
    EXPECT_TRUE(reportedOnce);
    EXPECT_GT(std::filesystem::file_size(file), 0u) << "the child wrote into the file until the limit";
}

// Linux lists a process's threads as folders under /proc/self/task, named by their ids. The set is
// a snapshot: a thread may end right after.
std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return ids;
}

// A recorder shares the machine with a call: the encoder's threads stay on
// the CPUs the program was given, which x265's thread pool would leave for
// every CPU of the machine.
TEST_F(FfmpegMovieTest, TheEncoderRunsOnlyOnTheCpusTheWriterWasGiven) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "a single CPU: no other to go to";
    int given = 0;
    while (!CPU_ISSET(given, &allowed)) ++given;
    // Taken before the recording exists, so that the threads started for it can be told from those
    // the process already had.
    const std::set<pid_t> before = threadIds();
    std::vector<std::string> strays;
    int encoderThreads = 0;
    // A new thread inherits the CPU mask of the one that starts it, so the recording is made on a
    // thread bound to one CPU. A thread of its own leaves the test's main thread with all its
    // CPUs, and the join makes the counts written here ready to be read below.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(given, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
        test::MovieRecording recording(FfmpegMovie::makeSink, file, {640, 360});
        // More frames than the pool holds: the sink is open and encoding.
        recording.stretch(startHost, 1);
        // Has to come before finish(), while the encoder's threads are still running.
        for (const pid_t id : threadIds()) {
            cpu_set_t its;
            // A thread that ended since it was listed fails the query and is passed over. The
            // thread running this lambda is new as well, so it is counted, with the mask it set
            // itself.
            if (before.count(id) || ::sched_getaffinity(id, sizeof its, &its) != 0) continue;
            ++encoderThreads;
            if (!CPU_EQUAL(&its, &one)) {
                std::string name = test::readFile("/proc/self/task/" + std::to_string(id) + "/comm");
                if (!name.empty() && name.back() == '\n') name.pop_back();
                strays.push_back(name + " may run on " + std::to_string(CPU_COUNT(&its)) + " CPUs");
            }
        }
        EXPECT_TRUE(recording.writer().finish());
    }).join();
    EXPECT_GT(encoderThreads, 1) << "the writer's thread and the encoder's were counted";
    EXPECT_EQ(strays, std::vector<std::string>{});
}

// Two refusals with different errors: an encoder that rejects its settings gives a CaptureError
// naming the call that failed, while a file already there gives a FileSystemError and keeps its
// content.
TEST_F(FfmpegMovieTest, MakingOneFailsWithWhatCouldNotBeSetUp) {
    try {
        FfmpegMovie::makeSink(file, {2, 2});
        FAIL() << "x265 took a picture of 2 x 2";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.operation(), "avcodec_open2");
        EXPECT_LT(error.statusCode(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "no file is made when an encoder refuses its settings";

    test::writeFile(file, "kept");
    EXPECT_THROW(FfmpegMovie::makeSink(file, {64, 64}), FileSystemError);
    EXPECT_EQ(test::readFile(file), "kept");
}

}  // namespace
}  // namespace ruvel
