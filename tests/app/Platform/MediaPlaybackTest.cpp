#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Jobs/ProcessRunner.h"
#include "Platform/LoadedModule.h"
#include "Record/HostTime.h"
#include "Shell/Player.h"
#include "Support/KilledChild.h"
#include "Support/MovieRecording.h"
#include "Support/OpusFiles.h"
#include "Support/PulseDaemon.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::runUntil;

constexpr double tolerance = 0.05;
constexpr std::uint64_t startHost = 7 * hostNanosPerSecond;

std::string run(const std::vector<std::string>& arguments) {
    const ProcessResult result = ProcessRunner(std::chrono::seconds(60)).run({"/usr/bin/env", arguments});
    EXPECT_TRUE(result.succeeded()) << arguments.front() << ": " << result.stderrText;
    return result.stdoutText;
}

// The length FFmpeg's own reader finds, in seconds.
double probedLength(const std::filesystem::path& file) {
    return std::stod(
        run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()}));
}

// Every test plays into a sound server of its own: the sound output of the
// process, once made, stays with the server it found.
class MediaPlaybackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        daemon_ = new test::PulseDaemon();
        if (daemon_->running()) setenv("PULSE_SERVER", daemon_->server().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete daemon_;
        daemon_ = nullptr;
    }
    void SetUp() override { RUVEL_NEED_SERVICE(daemon_->running(), "no PulseAudio daemon: " + daemon_->failure()); }

    static test::PulseDaemon& daemon() { return *daemon_; }

    test::TempDir temp;
    // The program's engine, through its module.
    Player player{loadedMediaEngine(playerModule)};

private:
    static inline test::PulseDaemon* daemon_ = nullptr;
};

// The program maps QtMultimedia with the module at its first load, and no
// other call of the player loads it.
TEST_F(MediaPlaybackTest, TheModuleIsLoadedAtTheFirstLoadOnly) {
    const auto mapped = [] { return test::readFile("/proc/self/maps").find("libQt6Multimedia") != std::string::npos; };
    if (mapped()) GTEST_SKIP() << "an earlier test of this process loaded the module";
    player.setRate(2);
    player.attachVideo([](const QImage&) {});
    player.play();
    player.seek(3);
    player.pause();
    player.stop();
    EXPECT_FALSE(mapped());
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 1);
    player.load(audio, 0, false);
    EXPECT_TRUE(mapped());
    EXPECT_TRUE(runUntil([&] { return player.duration.get() > 0; }));
}

TEST_F(MediaPlaybackTest, OggOpusAndMp3PlayFromAPositionToTheEndAndAgain) {
    struct Media {
        const char* name;
        std::filesystem::path file;
    };
    const Media media[] = {{"Ogg Opus from the recorder's encoder", temp / "audio.ogg"},
                           {"MP3 from ffmpeg", temp / "audio.mp3"}};
    test::encodeTone(media[0].file, 10);
    run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-ac", "1", "-c:a",
         "libmp3lame", media[1].file.string()});
    for (const Media& m : media) {
        SCOPED_TRACE(m.name);
        player.setRate(2);
        player.load(m.file, 2.5, true);
        EXPECT_EQ(player.time.get(), 2.5);
        EXPECT_TRUE(player.isPlaying.get());
        ASSERT_TRUE(runUntil([&] { return player.duration.get() > 0 || player.failed.get(); }));
        EXPECT_FALSE(player.failed.get());
        EXPECT_NEAR(player.duration.get(), 10, tolerance);

        // It plays, into this test's sink, from the position asked for.
        ASSERT_TRUE(runUntil([&] { return player.time.get() > 3; }));
        EXPECT_NE(daemon().pactl({"list", "short", "sink-inputs"}), "");

        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }, 60s));
        EXPECT_FALSE(player.failed.get());
        EXPECT_EQ(player.time.get(), player.duration.get()) << "it ends at its length";

        player.play();
        EXPECT_EQ(player.time.get(), 0) << "a play at the end starts from the start";
        ASSERT_TRUE(runUntil([&] { return player.time.get() > 0; }));
        EXPECT_LT(player.time.get(), 5);

        player.pause();
        player.seek(6);
        const auto played = Clock::now();
        player.play();
        ASSERT_TRUE(runUntil([&] { return player.time.get() != 6; }));
        // Never before the position asked for, and no further than twice the
        // time it played since (at the speed of 2).
        const double since = std::chrono::duration<double>(Clock::now() - played).count();
        EXPECT_GE(player.time.get(), 6 - tolerance);
        EXPECT_LE(player.time.get(), 6 + 2 * since + tolerance);

        player.pause();
        int told = 0;
        Observation watching = player.time.subscribe([&](const double&) { ++told; });
        runUntil([] { return false; }, 1s);
        EXPECT_EQ(told, 0) << "no position while paused";
        player.stop();
    }
}

// The media library's own lines (QtMultimedia's, FFmpeg's) never reach the
// terminal: a run of the playback above in a process of its own writes none
// of them to its standard error.
TEST_F(MediaPlaybackTest, PlayingWritesNothingOfTheMediaLibraryToTheTerminal) {
    const ProcessResult child =
        ProcessRunner(std::chrono::minutes(5))
            .run({"/proc/self/exe",
                  {"--gtest_filter=MediaPlaybackTest.OggOpusAndMp3PlayFromAPositionToTheEndAndAgain"}});
    ASSERT_TRUE(child.succeeded()) << child.stdoutText << child.stderrText;
    ASSERT_NE(child.stdoutText.find("[  PASSED  ] 1 test"), std::string::npos) << child.stdoutText;
    for (const char* line : {">>>> listing codecs", "Could not update timestamps", " @ 0x"}) {
        EXPECT_EQ(child.stderrText.find(line), std::string::npos) << line << " in:\n" << child.stderrText;
    }
}

TEST_F(MediaPlaybackTest, AFileThatCannotBePlayedEndsFailedAndStaysSo) {
    struct Media {
        const char* name;
        std::string bytes;
    };
    std::string noise(64 * 1024, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) % 251);
    const Media media[] = {{"corrupt", "OggS" + noise}, {"empty", ""}};
    for (const Media& m : media) {
        SCOPED_TRACE(m.name);
        const std::filesystem::path file = temp / (std::string(m.name) + ".ogg");
        test::writeFile(file, m.bytes);
        player.load(file, 0, true);
        ASSERT_TRUE(runUntil([&] { return player.failed.get(); }));
        EXPECT_FALSE(player.isPlaying.get());
        int told = 0;
        Observation watching = player.time.subscribe([&](const double&) { ++told; });
        player.play();
        runUntil([] { return false; }, 1500ms);
        EXPECT_TRUE(player.failed.get());
        EXPECT_FALSE(player.isPlaying.get());
        EXPECT_EQ(told, 0);
    }
}

// The movie of a recording with video: HEVC and AAC in 2 s fragments, as
// the movie writer finishes it through the program's movie module, and as it
// leaves it when killed.
TEST_F(MediaPlaybackTest, TheRecordersMoviesPlayWithTheirLengthAndPictures) {
    const std::filesystem::path finished = temp / "finished.mov";
    {
        test::MovieRecording recording(loadedMovieSinks(movieModule), finished, {320, 180});
        recording.stretch(startHost, 6);
        ASSERT_TRUE(recording.writer().finish());
    }
    const std::filesystem::path killed = temp / "killed.mov";
    const std::uintmax_t enough = std::filesystem::file_size(finished) / 2;
    ASSERT_TRUE(test::runKilledAfter(
        [&] {
            test::MovieRecording recording(loadedMovieSinks(movieModule), killed, {320, 180});
            for (std::uint64_t host = startHost;; host += 10 * hostNanosPerSecond) recording.stretch(host, 10);
        },
        0us,
        [&] {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(killed, error);
            return !error && size >= enough;
        }));

    struct Movie {
        const char* name;
        std::filesystem::path file;
        double length;
    };
    const Movie movies[] = {{"finished", finished, 6}, {"killed", killed, probedLength(killed)}};
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.name);
        EXPECT_GT(m.length, 2) << "a whole fragment at least";
        int pictures = 0;
        player.attachVideo([&](const QImage& frame) {
            if (frame.size() == QSize(320, 180)) ++pictures;
        });
        player.load(m.file, 0, true);
        ASSERT_TRUE(runUntil([&] { return player.duration.get() > 0 || player.failed.get(); }));
        EXPECT_FALSE(player.failed.get());
        EXPECT_NEAR(player.duration.get(), m.length, tolerance);
        EXPECT_TRUE(runUntil([&] { return pictures >= 10; }, 30s)) << pictures << " pictures";
        // Detached while the movie plays on, also with pictures already on their way.
        player.attachVideo({});
        const int shown = pictures;
        runUntil([] { return false; }, 500ms);
        EXPECT_EQ(pictures, shown) << "no picture after the receiver went";
        player.stop();
    }
}

}  // namespace
}  // namespace ruvel
