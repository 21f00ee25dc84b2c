#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <dlfcn.h>

#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Base/Log.h"
#include "Base/ScopeExit.h"
#include "Jobs/ProcessRunner.h"
#include "Platform/LoadedModule.h"
#include "Player/QtMediaEngine.h"
#include "Record/HostTime.h"
#include "Shell/Player.h"
#include "Status/Playback.h"
#include "Support/CaseAlone.h"
#include "Support/FolderNames.h"
#include "Support/KilledChild.h"
#include "Support/LogCapture.h"
#include "Support/MovieRecording.h"
#include "Support/NumberedMovie.h"
#include "Support/OddFiles.h"
#include "Support/OpusFiles.h"
#include "Support/PulseDaemon.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"

// Qt 6.4's renderer gives a video sink its pictures on the renderer's own
// thread, where the sink takes each without a lock: a read of the sink's
// picture on another thread meanwhile copies one half written. Such a race
// shows only now and then, so the program's own reads of it are counted
// instead: this definition stands before QtMultimedia's for the player's
// module, which the program loads (the test program exports its symbols),
// and hands each call on to it.
namespace ruvel::test {
std::atomic<int> sinkPictureReads{0};
}

namespace {

// QtMultimedia's own definition of `symbol`, which a stand-in below calls.
template <typename Call>
Call qtMultimedia(const char* symbol) {
    static void* const library = dlopen("libQt6Multimedia.so.6", RTLD_NOW | RTLD_NOLOAD);
    const Call call = library ? reinterpret_cast<Call>(dlsym(library, symbol)) : nullptr;
    if (!call) std::abort();
    return call;
}

// QMediaPlayer::PlaybackState.
int playbackState(const void* player) {
    using State = int (*)(const void*);
    static const State qtsOwn = qtMultimedia<State>("_ZNK12QMediaPlayer13playbackStateEv");
    return qtsOwn(player);
}
constexpr int pausedState = 2;
// QMediaPlayer::MediaStatus.
constexpr int endOfMedia = 6;

}  // namespace

extern "C" void* readSinkPicture(void* picture, const void* sink) asm("_ZNK10QVideoSink10videoFrameEv");
extern "C" void* readSinkPicture(void* picture, const void* sink) {
    using Read = void* (*)(void*, const void*);
    static const Read qtsOwn = qtMultimedia<Read>("_ZNK10QVideoSink10videoFrameEv");
    Dl_info caller{};
    if (dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname &&
        std::string_view(caller.dli_fname).ends_with(ruvel::QtMediaEngine::moduleFile))
        ++ruvel::test::sinkPictureReads;
    return qtsOwn(picture, sink);
}

// A seek of the player may be held on the engine's thread after it is made,
// as a busy machine holds it, while its picture is drawn meanwhile: this
// definition stands before QtMultimedia's, as the one above, and holds each
// seek of a paused player while a case asks for it.
namespace ruvel::test {
std::atomic<bool> holdPausedSeeks{false};
}

extern "C" void seekPlayer(void* player, long long milliseconds) asm("_ZN12QMediaPlayer11setPositionEx");
extern "C" void seekPlayer(void* player, long long milliseconds) {
    using Seek = void (*)(void*, long long);
    static const Seek qtsOwn = qtMultimedia<Seek>("_ZN12QMediaPlayer11setPositionEx");
    qtsOwn(player, milliseconds);
    if (ruvel::test::holdPausedSeeks && playbackState(player) == pausedState)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The end a paused decoder found where a move took it from may come after
// the move, after even what the move queued for the engine's thread (seen
// once in a hundred such moves on a busy machine): the next stop of the
// player, while a case asks for it, is followed so by an end of the media,
// and the events the engine tells of it are followed by a count of them on
// the GUI thread.
namespace ruvel::test {
std::atomic<bool> endLeftLate{false};
std::atomic<int> lateEndsHeard{0};
}  // namespace ruvel::test

extern "C" void stopPlayer(void* player) asm("_ZN12QMediaPlayer4stopEv");
extern "C" void stopPlayer(void* player) {
    using Stop = void (*)(void*);
    using StatusChanged = void (*)(void*, int);
    static const Stop qtsOwn = qtMultimedia<Stop>("_ZN12QMediaPlayer4stopEv");
    static const StatusChanged statusChanged =
        qtMultimedia<StatusChanged>("_ZN12QMediaPlayer18mediaStatusChangedENS_11MediaStatusE");
    qtsOwn(player);
    if (!ruvel::test::endLeftLate.exchange(false)) return;
    // QMediaPlayer derives from QObject first.
    auto* media = static_cast<QObject*>(player);
    const auto later = [media](std::function<void()> then) {
        QMetaObject::invokeMethod(media, std::move(then), Qt::QueuedConnection);
    };
    later([=] {
        later([=] {
            statusChanged(player, endOfMedia);
            later([] {
                QMetaObject::invokeMethod(
                    qApp, [] { ++ruvel::test::lateEndsHeard; }, Qt::QueuedConnection);
            });
        });
    });
}

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::runUntil;

constexpr double tolerance = 0.05;
// The engine's clock runs ahead of the wall's by what the sound device holds.
constexpr double soundAhead = 0.25;

// Where a player stands, for a case that waited for it to play on.
std::string standing(const Player& player) {
    std::ostringstream told;
    told << "at " << player.time.get() << " of " << player.duration.get() << " s, "
         << (player.isPlaying.get() ? "playing" : "not playing");
    return told.str();
}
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
        if (const char* before = std::getenv("PULSE_SERVER")) serverBefore_ = before;
        if (daemon_->running()) setenv("PULSE_SERVER", daemon_->server().c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (serverBefore_) {
            setenv("PULSE_SERVER", serverBefore_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
        serverBefore_.reset();
        delete daemon_;
        daemon_ = nullptr;
    }
    void SetUp() override { RUVEL_NEED_SERVICE(daemon_->running(), "no PulseAudio daemon: " + daemon_->failure()); }

    static test::PulseDaemon& daemon() { return *daemon_; }

    // A movie of `seconds` with sound and a 320x180 picture, as the recorder writes it.
    static void writeMovie(const std::filesystem::path& movie, double seconds) {
        test::MovieRecording recording(loadedMovieSinks(movieModule), movie, {320, 180});
        recording.stretch(startHost, seconds);
        ASSERT_TRUE(recording.writer().finish());
    }

    test::TempDir temp;
    // The program's engine, through its module.
    Player player{loadedMediaEngine(playerModule)};

private:
    static inline test::PulseDaemon* daemon_ = nullptr;
    static inline std::optional<std::string> serverBefore_;
};

// The movies' cases, a suite of their own: the longest of the program, they
// run beside the rest.
class MoviePlayback : public MediaPlaybackTest {};

// The program maps QtMultimedia with the module at its first load, and no
// other call of the player loads it: seen in a process of its own, where no
// earlier case has loaded it.
TEST_F(MediaPlaybackTest, TheModuleIsLoadedAtTheFirstLoadOnly) {
    const ProcessResult child = test::runCaseAlone("MediaPlaybackTest.DISABLED_TheModuleIsLoadedAtTheFirstLoadOnly");
    EXPECT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
}

TEST_F(MediaPlaybackTest, DISABLED_TheModuleIsLoadedAtTheFirstLoadOnly) {
    const auto mapped = [] { return test::readFile("/proc/self/maps").find("libQt6Multimedia") != std::string::npos; };
    ASSERT_FALSE(mapped()) << "mapped before any load";
    player.setRate(2);
    player.attachVideo([](const QImage&) {});
    player.play();
    player.seek(3);
    player.pause();
    player.stop();
    EXPECT_FALSE(mapped());
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 1);
    player.load({audio}, 0, false);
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
        player.load({m.file}, 2.5, true);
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
        EXPECT_LE(player.time.get(), 6 + 2 * (since + soundAhead) + tolerance);

        const double before = player.time.get();
        player.pause();
        // Where it paused, told after the call, and a tick on its way then; nothing more.
        std::vector<double> told;
        Observation watching = player.time.subscribe([&](const double& at) { told.push_back(at); });
        runUntil([] { return false; }, 1s);
        EXPECT_LE(told.size(), 2U) << "positions while paused";
        // At the speed of 2, at most a quarter second's tick and what the device held past the last position.
        for (const double at : told) EXPECT_LE(at, before + 2 * (0.25 + soundAhead)) << "no position while paused";
        player.stop();
    }
}

// A recording of 2 s, short enough that its end lies near any position in
// it, played to its end and played again from its start.
TEST_F(MediaPlaybackTest, ATwoSecondRecordingPlaysToItsEndAndAgain) {
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 2);
    player.load({audio}, 0, true);
    ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get() || player.failed.get(); }));
    EXPECT_FALSE(player.failed.get());
    EXPECT_NEAR(player.duration.get(), 2, tolerance);
    EXPECT_EQ(player.time.get(), player.duration.get());
    for (int again = 1; again <= 2; ++again) {
        SCOPED_TRACE(again);
        std::vector<double> shown;
        Observation watching = player.time.subscribe([&](const double& seconds) { shown.push_back(seconds); });
        player.play();
        EXPECT_EQ(player.time.get(), 0);
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
        EXPECT_EQ(player.time.get(), player.duration.get());
        ASSERT_GE(shown.size(), 3u) << "the start, a position on the way and the end";
        EXPECT_GT(shown[1], 0);
        EXPECT_LT(shown[1], 1.5) << "the first position after the start is on the way, not the end";
    }
}

// Holds the GUI thread as a busy machine does, until the engine, playing on,
// has come to the end of the file: the engine's end waits in the queue,
// unheard, while the requests made next go out. The hold is the busy thread
// itself; what is asserted after is waited for.
void holdPastTheEnd(const Player& player) {
    const double left = player.duration.get() - player.time.get();
    std::this_thread::sleep_for(std::chrono::duration<double>(left + 1.5));
}

// A seek made after the engine found the end of the position left, before
// that end was heard: the player plays on from the position sought and
// never shows the position left nor its end, though it lies near, and the
// play ends once at the file's own end.
TEST_F(MediaPlaybackTest, ASeekAfterAnEndNotYetHeardPlaysOnFromThePositionSought) {
    struct Case {
        const char* name;
        double length;
        double from;
        // The position sought from the position left.
        double (*to)(double left);
    };
    const Case cases[] = {
        {"a 2-second recording played again from its first turn", 2, 0, [](double) { return 0.0; }},
        {"a short seek back near the end", 10, 8.5, [](double left) { return left - 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path audio = temp / (std::string(c.name) + ".ogg");
        test::encodeTone(audio, c.length);
        player.load({audio}, c.from, true);
        ASSERT_TRUE(runUntil([&] { return player.time.get() > c.from + 0.25 || player.failed.get(); }));
        ASSERT_FALSE(player.failed.get());
        ASSERT_NEAR(player.duration.get(), c.length, tolerance);
        holdPastTheEnd(player);

        const double left = player.time.get();
        const double to = c.to(left);
        std::vector<double> shown;
        Observation watching = player.time.subscribe([&](const double& seconds) { shown.push_back(seconds); });
        const auto sought = Clock::now();
        player.seek(to);
        player.play();
        ASSERT_TRUE(runUntil([&] { return player.time.get() > to + 0.5 || !player.isPlaying.get(); }));
        EXPECT_TRUE(player.isPlaying.get()) << "it plays on, at " << player.time.get();
        const double since = std::chrono::duration<double>(Clock::now() - sought).count();
        for (const double seconds : shown) {
            EXPECT_GE(seconds, to - tolerance);
            EXPECT_LE(seconds, to + since + soundAhead) << "a position from before the seek";
        }
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
        EXPECT_EQ(player.time.get(), player.duration.get()) << "it ends at its length";
        player.stop();
    }
}

// A person plays a recording's last words again and again: after a while
// at the end, a move back and a play each time. Every play goes on to the
// end; the player's reading stopped at the end, and after a seek alone it
// now and then fed the sound nothing, standing still while it played.
TEST_F(MediaPlaybackTest, EveryPlayAfterAMoveBackFromTheEndPlaysToTheEnd) {
    const std::filesystem::path audio = temp / "dernière phrase 🔁.ogg";
    test::encodeTone(audio, 4);
    player.load({audio}, 3.4, true);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get() || player.failed.get(); })) << standing(player);
        ASSERT_FALSE(player.failed.get());
        ASSERT_EQ(player.time.get(), player.duration.get());
        const auto looked = Clock::now() + 600ms;
        runUntil([&] { return Clock::now() >= looked; });
        player.seek(player.duration.get() - 0.6);
        player.play();
    }
    ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); })) << standing(player);
}

// A seek past the end, as to a turn's start in a video that ended before its
// audio, lands at the end: that end is taken, and the play ends there.
TEST_F(MediaPlaybackTest, ASeekPastTheEndEndsThePlayAtTheEnd) {
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 4);
    player.load({audio}, 0, true);
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.25 || player.failed.get(); }));
    ASSERT_FALSE(player.failed.get());
    player.seek(player.duration.get() + 2.5);
    ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); })) << "still playing at " << player.time.get();
    EXPECT_EQ(player.time.get(), player.duration.get());
}

// The pictures one receiver got, each told by the number it shows.
struct Receiver {
    std::vector<std::optional<int>> numbers;
    MediaEngine::Frames frames() {
        return [this](const QImage& frame) { numbers.push_back(test::pictureNumber(frame)); };
    }
    std::string told() const {
        std::string text;
        for (const std::optional<int>& number : numbers) text += (number ? std::to_string(*number) : "?") + " ";
        return text;
    }
};

// Whether `receiver` comes to show picture `number`, or the one after it: the
// decoder draws the first picture at or after the position.
bool comesToShow(const Receiver& receiver, int number) {
    return runUntil([&] {
        return !receiver.numbers.empty() && receiver.numbers.back() &&
               (*receiver.numbers.back() == number || *receiver.numbers.back() == number + 1);
    });
}

// Pauses `player` with the pictures of a movie of `length` going to
// `receiver`, and returns once the position shown and the picture drawn
// agree where the engine paused: it tells where it paused after the call,
// and, when it draws the picture there, the position of that picture once
// drawn. A tick on its way at the pause may agree first: the receiver given
// again then gets the engine's picture after every event of the pause, and
// the two agree still.
bool pauseWhereItStands(Player& player, Receiver& receiver, test::MovieLength length) {
    player.pause();
    const auto agree = [&] {
        return !receiver.numbers.empty() && receiver.numbers.back() == test::pictureHolding(player.time.get(), length);
    };
    for (int round = 0; round < 3; ++round) {
        if (!runUntil(agree)) return false;
        const std::size_t given = receiver.numbers.size();
        player.attachVideo(receiver.frames());
        if (!runUntil([&] { return receiver.numbers.size() > given; })) return false;
        if (agree()) return true;
    }
    return false;
}

// Whether `receiver` comes to show picture `number` last, as a pause draws it.
bool showsLast(const Receiver& receiver, int number) {
    return runUntil([&] { return !receiver.numbers.empty() && receiver.numbers.back() == number; });
}

// A movie with its picture, played to its end, and what the page does next
// there. Whatever comes next starts clean: the play goes on from the position
// asked for, with its pictures, and never shows the end left on the way; a
// receiver given at the end, or a skip past it, gets the last picture. The
// rows that play on from the end run three times from a fresh end: the
// decoder's end, kept through a seek, stopped such a play in some tries only.
TEST_F(MoviePlayback, AMovieAtItsEndPlaysAgainAndShowsItsPicture) {
    constexpr test::MovieLength length{3, 3};
    const std::filesystem::path movie = temp / "vidéo 😀.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    const int last = test::pictureAt(length.sound, length);
    // The position shown stays at `at` while the seek there goes on.
    const auto staysAt = [&](double at) {
        runUntil([&] { return player.time.get() != at; }, 500ms);
        EXPECT_EQ(player.time.get(), at) << "the position sought is left while paused";
    };
    std::list<Receiver> receivers;
    const auto receiver = [&] { return receivers.emplace_back().frames(); };
    struct Case {
        const char* name;
        std::function<void()> next;
        // Where it then plays from; none when it stays at the end.
        std::optional<double> from;
        int tries;
    };
    const Case cases[] = {
        {"played again", [&] { player.play(); }, 0, 2},
        {"sought while ended, then played",
         [&] {
             player.seek(1);
             staysAt(1);
             player.play();
         },
         1, 2},
        {"a turn clicked",
         [&] {
             player.seek(1.5);
             player.play();
         },
         1.5, 2},
        {"a picture given anew, then sought back and played",
         [&] {
             player.attachVideo({});
             player.attachVideo(receiver());
             EXPECT_TRUE(comesToShow(receivers.back(), last)) << receivers.back().told();
             player.seek(1);
             EXPECT_TRUE(comesToShow(receivers.back(), test::pictureAt(1, length))) << receivers.back().told();
             staysAt(1);
             player.play();
         },
         1, 1},
        {"skipped past the end", [&] { player.seek(length.sound + 5); }, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        for (int attempt = 1; attempt <= c.tries; ++attempt) {
            SCOPED_TRACE(std::string(c.name) + ", try " + std::to_string(attempt));
            player.attachVideo(receiver());
            // Played into its end, or on its way for the skip.
            const double start = c.from ? length.sound - 0.3 : 1;
            player.load({movie}, start, true);
            ASSERT_TRUE(runUntil([&] { return player.time.get() > start + 0.1 || player.failed.get(); }));
            ASSERT_FALSE(player.failed.get());
            if (c.from) {
                ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
            }
            std::vector<double> shown;
            Observation watching = player.time.subscribe([&](const double& seconds) { shown.push_back(seconds); });
            const Receiver* watched = &receivers.back();
            const std::size_t before = watched->numbers.size();
            const auto started = Clock::now();
            c.next();
            // The receiver given last, and what it got since; one given at the end got the last picture first.
            const Receiver& now = receivers.back();
            const std::size_t since = &now == watched ? before : 1;
            if (!c.from) {
                ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
                EXPECT_EQ(player.time.get(), player.duration.get());
                EXPECT_TRUE(comesToShow(now, last)) << now.told();
                continue;
            }
            ASSERT_TRUE(runUntil([&] { return player.time.get() > *c.from + 0.3 || !player.isPlaying.get(); }));
            EXPECT_TRUE(player.isPlaying.get()) << "it plays on, at " << player.time.get();
            const double played = std::chrono::duration<double>(Clock::now() - started).count();
            for (const double seconds : shown) {
                EXPECT_GE(seconds, *c.from - tolerance);
                EXPECT_LE(seconds, *c.from + played + soundAhead) << "the end left";
            }
            // Its pictures from the position on, none of the end left nor a grey stand-in.
            const int first = test::pictureAt(*c.from, length);
            const int latest = test::pictureAt(*c.from + played + soundAhead, length);
            for (std::size_t i = since; i < now.numbers.size(); ++i) {
                EXPECT_TRUE(now.numbers[i] && *now.numbers[i] >= first - 1 && *now.numbers[i] <= latest + 1)
                    << "picture " << i << " of " << now.told();
            }
        }
    }
    player.attachVideo({});
    player.stop();
}

// A movie played to its end and then moved while paused, as the slider
// drags it back or past the end: each move shows the movie's picture at the
// position moved to, drawn after the move, and stays there. Each row runs as
// it comes; with every seek of the paused player held on the engine's
// thread, where the picture of a seek may be drawn before the engine has let
// go of the pictures before it, and the decoder may read to the file's end
// before the next seek (on a machine with cores to spare it does); and with
// the end of the position each move left told after the move.
TEST_F(MoviePlayback, APausedMoveAfterTheEndShowsThePictureMovedTo) {
    constexpr test::MovieLength length{3, 3};
    const std::filesystem::path movie = temp / "vidéo 😀.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    const int last = test::pictureAt(length.sound, length);
    const ScopeExit release([] {
        test::holdPausedSeeks = false;
        test::endLeftLate = false;
    });
    struct Case {
        const char* name;
        // The positions moved to in turn, once it has ended.
        std::vector<double> moves;
    };
    const Case cases[] = {
        {"moved back", {1}},
        {"moved back twice", {2, 0.5}},
        {"moved past the end, then back", {length.sound + 5, 1.5}},
    };
    enum class Way { asItComes, seeksHeld, endLeftLate };
    for (const Way way : {Way::asItComes, Way::seeksHeld, Way::endLeftLate}) {
        for (const Case& c : cases) {
            const std::string row = std::string(c.name) + (way == Way::seeksHeld     ? ", its seeks held"
                                                           : way == Way::endLeftLate ? ", the end left told late"
                                                                                     : "");
            SCOPED_TRACE(row);
            Receiver receiver;
            player.attachVideo(receiver.frames());
            player.load({movie}, length.sound - 0.3, true);
            ASSERT_TRUE(runUntil([&] { return player.time.get() > length.sound - 0.2 || player.failed.get(); }));
            ASSERT_FALSE(player.failed.get());
            ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
            test::holdPausedSeeks = way == Way::seeksHeld;
            for (const double to : c.moves) {
                SCOPED_TRACE("moved to " + std::to_string(to));
                const std::size_t before = receiver.numbers.size();
                const int endsHeard = test::lateEndsHeard;
                if (way == Way::endLeftLate) test::endLeftLate = true;
                player.seek(to);
                if (way == Way::endLeftLate) {
                    ASSERT_TRUE(runUntil([&] { return test::lateEndsHeard > endsHeard; }));
                }
                // The first picture at or after the position, drawn since the
                // move; past the end the last, which may be shown already.
                const int wanted = test::pictureAt(to, length);
                const std::size_t since = wanted == last ? 0 : before;
                EXPECT_TRUE(runUntil([&] {
                    return receiver.numbers.size() > since && receiver.numbers.back() &&
                           *receiver.numbers.back() >= wanted && *receiver.numbers.back() <= wanted + 1;
                })) << row << ", moved to " << to << ": " << receiver.told() << "(" << before
                    << " before the move)";
                EXPECT_FALSE(player.isPlaying.get());
                if (to < length.sound) {
                    EXPECT_EQ(player.time.get(), to);
                }
            }
            test::holdPausedSeeks = false;
            player.attachVideo({});
            player.stop();
        }
    }
}

// A recovered recording whose movie lost its last second: the movie plays to
// its end, and the sound goes on to the sound's end from the audio file,
// played through or moved to past the movie's end; a move back before it
// shows the movie's picture there again.
TEST_F(MoviePlayback, TheSoundAfterAShortMoviePlaysFromTheAudioFile) {
    constexpr test::MovieLength length{2, 2};
    constexpr double sound = 3;
    const std::filesystem::path movie = temp / "vidéo 😀.mov";
    const std::filesystem::path audio = temp / "audio 😀.ogg";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    test::encodeTone(audio, sound);
    const Playback::Media media = Playback::media(audio, std::uint64_t(sound * 1000), movie,
                                                  std::uint64_t(std::lround(probedLength(movie) * 1000)));
    ASSERT_TRUE(media.picture);
    ASSERT_TRUE(media.sound);
    Receiver receiver;
    player.attachVideo(receiver.frames());
    std::vector<double> shown;
    Observation watching = player.time.subscribe([&](const double& seconds) { shown.push_back(seconds); });
    const auto playsToTheSoundsEnd = [&] {
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get() || player.failed.get(); }));
        EXPECT_FALSE(player.failed.get());
        EXPECT_NEAR(player.duration.get(), sound, tolerance);
        EXPECT_EQ(player.time.get(), player.duration.get());
        const bool pastTheMovie = std::any_of(shown.begin(), shown.end(), [&](double seconds) {
            return seconds > length.sound + 0.2 && seconds < player.duration.get();
        });
        EXPECT_TRUE(pastTheMovie) << "a position of the sound after the movie";
    };

    {
        SCOPED_TRACE("played through");
        player.load(media, 1, true);
        ASSERT_NO_FATAL_FAILURE(playsToTheSoundsEnd());
    }
    {
        SCOPED_TRACE("a move back before the movie's end");
        player.seek(1);
        EXPECT_TRUE(comesToShow(receiver, test::pictureAt(1, length))) << receiver.told();
        EXPECT_FALSE(player.isPlaying.get());
    }
    {
        SCOPED_TRACE("a move past the movie's end");
        player.seek(2.4);
        shown.clear();
        player.play();
        ASSERT_NO_FATAL_FAILURE(playsToTheSoundsEnd());
        for (const double seconds : shown) EXPECT_GE(seconds, 2.4 - tolerance);
    }
    player.attachVideo({});
    player.stop();
}

// A page made again while another pane was shown gives the player a new
// receiver: it gets the picture at the paused position, though nothing
// plays, wherever it was paused: played there, or sought there once paused,
// near the end too, where the decoder has read the file to its end. Each
// receiver tells its own pictures, so none from before it counts.
TEST_F(MoviePlayback, APausedMovieDrawsItsPictureForEachReceiverGiven) {
    constexpr test::MovieLength length{6, 6};
    const std::filesystem::path movie = temp / "video.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    std::list<Receiver> receivers;
    for (const std::optional<double> sought : {std::optional<double>(), {3.0}, {5.0}, {5.7}}) {
        SCOPED_TRACE(sought ? "sought to " + std::to_string(*sought) : "played to past 1.5 s");
        player.attachVideo(receivers.emplace_back().frames());
        player.load({movie}, 0, true);
        ASSERT_TRUE(runUntil([&] { return player.time.get() > 1.5 || player.failed.get(); }));
        ASSERT_FALSE(player.failed.get());
        if (sought) {
            player.pause();
            player.seek(*sought);
        } else {
            ASSERT_TRUE(pauseWhereItStands(player, receivers.back(), length)) << receivers.back().told();
        }
        const double paused = player.time.get();
        // Paused, the picture at the position shown; sought, the first one at
        // or after it.
        const int low = sought ? test::pictureAt(paused, length) : test::pictureHolding(paused, length);
        const int high = sought ? low + 1 : low;
        const auto within = [&](const Receiver& receiver) {
            const std::optional<int> shown = receiver.numbers.empty() ? std::nullopt : receiver.numbers.back();
            return shown && *shown >= low && *shown <= high;
        };
        ASSERT_TRUE(runUntil([&] { return within(receivers.back()); })) << receivers.back().told() << "at " << paused;
        const int picture = *receivers.back().numbers.back();
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            player.attachVideo({});
            Receiver& given = receivers.emplace_back();
            player.attachVideo(given.frames());
            ASSERT_TRUE(runUntil([&] { return !given.numbers.empty(); })) << "no picture while paused";
            EXPECT_TRUE(within(given)) << given.told();
            if (sought) {
                EXPECT_EQ(given.numbers.back(), picture) << given.told();
            }
            EXPECT_FALSE(player.isPlaying.get());
            EXPECT_EQ(player.time.get(), paused);
        }
        player.attachVideo({});
        player.stop();
    }
}

// A recording's movie whose sound runs a second past its last picture, as a
// microphone that delivers in bursts leaves it. Wherever the position stands,
// paused or playing, the picture shown is the movie's picture there, past
// the last picture the last one: each row from a load of its own, told by
// the number each picture shows, to the receiver it went to.
TEST_F(MoviePlayback, ThePictureIsTheMoviesPictureWhereverThePositionStands) {
    constexpr test::MovieLength length{3, 4};
    const std::filesystem::path movie = temp / "vidéo 😀.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    const int last = test::pictureAt(length.sound, length);
    const auto shows = [&](const Receiver& receiver, int number) {
        EXPECT_TRUE(comesToShow(receiver, number)) << "not picture " << number << ": " << receiver.told();
    };
    struct Case {
        const char* name;
        // Where it is loaded, paused, and the picture shown there.
        double from;
        std::function<void(Receiver& first)> next;
    };
    const Case cases[] = {
        {"paused past the last picture, the page made again", 3.5,
         [&](Receiver&) {
             player.attachVideo({});
             Receiver again;
             player.attachVideo(again.frames());
             shows(again, last);
         }},
        {"paused, skipped past the end and back", 1,
         [&](Receiver& first) {
             player.seek(length.sound);
             shows(first, last);
             EXPECT_EQ(player.time.get(), length.sound);
             player.seek(1.5);
             shows(first, test::pictureAt(1.5, length));
         }},
        {"paused past the last picture, sought back", 3.5,
         [&](Receiver& first) {
             player.seek(0.5);
             shows(first, test::pictureAt(0.5, length));
             player.seek(3.2);
             shows(first, last);
             player.seek(2.1);
             shows(first, test::pictureAt(2.1, length));
         }},
        {"played on without a receiver, given one at the end", 1.5,
         [&](Receiver&) {
             player.play();
             ASSERT_TRUE(runUntil([&] { return player.time.get() > 2; }));
             player.attachVideo({});
             ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
             Receiver restored;
             player.attachVideo(restored.frames());
             shows(restored, last);
         }},
        {"sought past the last picture while playing", 1,
         [&](Receiver& first) {
             player.play();
             player.seek(3.3);
             shows(first, last);
             // The sound goes on from the position sought, to its end.
             ASSERT_TRUE(runUntil([&] { return player.time.get() != 3.3 || !player.isPlaying.get(); }));
             EXPECT_GE(player.time.get(), 3.3 - tolerance);
             ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
             EXPECT_EQ(player.time.get(), player.duration.get());
             EXPECT_EQ(*first.numbers.back(), last);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver first;
        player.attachVideo(first.frames());
        player.load({movie}, c.from, false);
        ASSERT_TRUE(runUntil([&] { return player.duration.get() > 0 || player.failed.get(); }));
        ASSERT_FALSE(player.failed.get());
        ASSERT_NEAR(player.duration.get(), length.sound, tolerance);
        shows(first, test::pictureAt(c.from, length));
        c.next(first);
        player.attachVideo({});
        player.stop();
    }
}

// Showing a paused video's page again and playing at the end keep the
// decoder: its stream to the sound server stays the same one.
TEST_F(MoviePlayback, APageShownAgainAndAPlayAtTheEndKeepTheDecoder) {
    constexpr test::MovieLength length{2, 2.5};
    const std::filesystem::path movie = temp / "video.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    const auto stream = [&] { return daemon().pactl({"list", "short", "sink-inputs"}); };
    Receiver first;
    player.attachVideo(first.frames());
    player.load({movie}, 0.5, true);
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.7 || player.failed.get(); }));
    ASSERT_TRUE(runUntil([&] { return !stream().empty(); })) << "no stream to the sound server";
    const std::string playing = stream();
    ASSERT_TRUE(pauseWhereItStands(player, first, length)) << first.told() << "at " << player.time.get();
    const int paused = test::pictureHolding(player.time.get(), length);
    Receiver shown[2];
    for (Receiver& again : shown) {
        player.attachVideo({});
        player.attachVideo(again.frames());
        EXPECT_TRUE(showsLast(again, paused)) << again.told();
    }
    player.play();
    ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
    EXPECT_EQ(stream(), playing) << "the page shown again";
    player.play();
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.5 || !player.isPlaying.get(); }));
    EXPECT_TRUE(player.isPlaying.get());
    EXPECT_EQ(stream(), playing) << "played again at the end";
    player.attachVideo({});
    player.stop();
}

// The engine keeps the picture the sink was given as it is told, and never
// reads the sink's own, which the renderer writes meanwhile: at a pause
// while playing, which asks which picture shows, and at a paused move. The
// picture shown after each is still the movie's at its position.
TEST_F(MoviePlayback, APauseAndAMoveReadNoPictureTheRendererIsWriting) {
    constexpr test::MovieLength length{2, 2};
    const std::filesystem::path movie = temp / "video.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    const int before = test::sinkPictureReads;
    Receiver receiver;
    player.attachVideo(receiver.frames());
    player.load({movie}, 0.5, true);
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.8 || player.failed.get(); })) << "at " << player.time.get();
    ASSERT_FALSE(player.failed.get());
    EXPECT_TRUE(pauseWhereItStands(player, receiver, length)) << receiver.told() << "at " << player.time.get();
    player.seek(1.5);
    EXPECT_TRUE(comesToShow(receiver, test::pictureAt(1.5, length))) << receiver.told();
    EXPECT_EQ(test::sinkPictureReads - before, 0);
    player.attachVideo({});
    player.stop();
}

// An item let go soon after its sound stopped, as when a person pauses or
// drags the slider and then opens another recording or quits: its stream to
// the sound server may be running dry then, with the server's answer to the
// drain on its way. However the sound stopped, and at delays across the time
// a stream runs dry, the next recording plays with its pictures, and a page
// closed or a player going leaves the process whole.
TEST_F(MoviePlayback, AnItemLetGoAsItsSoundRunsDryLeavesTheNextOnePlaying) {
    constexpr test::MovieLength length{2, 2};
    const std::filesystem::path movie = temp / "video.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), movie, {320, 180}, length));
    const std::filesystem::path next = temp / "next.mov";
    std::filesystem::copy_file(movie, next);
    struct Stop {
        const char* name;
        std::function<void(Player&)> stop;
    };
    const Stop stops[] = {
        {"paused", [](Player& p) { p.pause(); }},
        {"moved while paused",
         [](Player& p) {
             p.pause();
             p.seek(0.5);
         }},
        {"at its end", [](Player& p) { ASSERT_TRUE(runUntil([&] { return !p.isPlaying.get(); })); }},
    };
    const auto playUntilStopped = [&](Player& p, const Stop& s) {
        p.attachVideo([](const QImage&) {});
        p.load({movie}, 1.2, true);
        ASSERT_TRUE(runUntil([&] { return p.time.get() > 1.4 || p.failed.get(); })) << "at " << p.time.get();
        ASSERT_FALSE(p.failed.get());
        ASSERT_NO_FATAL_FAILURE(s.stop(p));
    };
    for (const Stop& s : stops) {
        for (const auto delay : {0ms, 20ms, 60ms, 120ms}) {
            SCOPED_TRACE(std::string(s.name) + ", let go after " + std::to_string(delay.count()) + " ms");
            ASSERT_NO_FATAL_FAILURE(playUntilStopped(player, s));
            // The person's own pace, not a wait for a state.
            runUntil([] { return false; }, delay);
            Receiver receiver;
            player.attachVideo(receiver.frames());
            player.load({next}, 0, true);
            ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.3 || player.failed.get(); }));
            EXPECT_FALSE(player.failed.get());
            EXPECT_TRUE(runUntil([&] { return !receiver.numbers.empty(); })) << "no picture of the next recording";
            {
                Player going(loadedMediaEngine(playerModule));
                ASSERT_NO_FATAL_FAILURE(playUntilStopped(going, s));
                runUntil([] { return false; }, delay);
            }
            // The page closed as soon after its pause.
            player.pause();
            runUntil([] { return false; }, delay);
            player.attachVideo({});
            player.stop();
        }
    }
}

// The threads of this process named `name`, by their ids.
std::vector<std::string> threadsNamed(std::string_view name) {
    std::vector<std::string> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string read;
        if (std::getline(comm, read) && read == name) found.push_back(task.path().filename().string());
    }
    return found;
}

// A quit just after a pause, as the `going` player above ends: the sound
// stream may be running dry then, with the server's answer to its drain on
// its way. The engine's end does not wait for it: its thread lets the player
// go once that answer has come, 400 ms after the sound was last fed, and a
// process that leaves before frees nothing (it leaves without the media
// library's teardown). So the engine's thread is still there as its end
// returns (unless the machine held this thread for the 400 ms), and goes no
// sooner than that.
TEST_F(MediaPlaybackTest, AnEngineEndingJustAfterAPauseLetsItsSoundSettleOnItsOwnThread) {
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 3);
    // Those of earlier cases' engines let their players go first; the
    // fixture's engine makes its own at its first load.
    ASSERT_TRUE(runUntil([] { return threadsNamed("media engine").empty(); }, 10s));
    std::unique_ptr<MediaEngine> engine = loadedMediaEngine(playerModule);
    std::optional<MediaEngine::Status> status;
    double at = 0;
    engine->listen({
        .status = [&](std::int64_t, MediaEngine::Status told) { status = told; },
        .duration = [](std::int64_t, std::optional<double>) {},
        .time = [&](std::int64_t, double seconds) { at = seconds; },
        .ended = [](std::int64_t) {},
        .sought = [](std::int64_t) {},
    });
    engine->load(1, audio);
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }));
    ASSERT_EQ(status, MediaEngine::Status::ready);
    // The engine's own thread, made at the first load: the first of that
    // name, as the threads it starts (the decoder's, the sound server
    // client's) take its name.
    const std::vector<std::string> named = threadsNamed("media engine");
    ASSERT_FALSE(named.empty());
    const std::filesystem::path engineThread =
        std::filesystem::path("/proc/self/task") /
        *std::min_element(named.begin(), named.end(),
                          [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
    engine->play();
    ASSERT_TRUE(runUntil([&] { return at > 0.3; })) << "at " << at;
    const auto paused = Clock::now();
    engine->pause();
    // The person's own pace, not a wait for a state: past the first
    // milliseconds, in which the stream asks for no drain yet.
    runUntil([] { return false; }, 20ms);
    engine.reset();
    EXPECT_TRUE(std::filesystem::exists(engineThread)) << "the engine's end waited for its sound to settle";
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(engineThread); }, 10s));
    EXPECT_GE(Clock::now() - paused, 400ms);
}

// A load over the file in hand, as when its folder was renamed, carries on
// where that file was: playing on, or paused there with play working. The
// file in hand stops as the new one loads, which must not pass for the new
// one being ready without its length.
TEST_F(MediaPlaybackTest, ALoadOverALoadedFileGoesOnFromItsPosition) {
    const std::filesystem::path first = temp / "audio.ogg";
    const std::filesystem::path moved = temp / "moved" / "audio.ogg";
    test::encodeTone(first, 6);
    std::filesystem::create_directories(moved.parent_path());
    std::filesystem::copy_file(first, moved);
    struct Case {
        const char* name;
        std::filesystem::path next;
        bool playing;
    };
    const Case cases[] = {{"another file, playing", moved, true},
                          {"another file, paused", moved, false},
                          {"the same file, playing", first, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.load({first}, 0, true);
        ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.5 || player.failed.get(); })) << standing(player);
        if (!c.playing) player.pause();
        const double at = player.time.get();
        player.load({c.next}, at, c.playing);
        ASSERT_TRUE(runUntil([&] { return player.duration.get() > 0 || player.failed.get(); }));
        EXPECT_FALSE(player.failed.get());
        EXPECT_NEAR(player.duration.get(), 6, tolerance);
        EXPECT_EQ(player.isPlaying.get(), c.playing);
        if (!c.playing) player.play();
        ASSERT_TRUE(runUntil([&] { return player.time.get() > at + 0.3 || player.failed.get(); })) << standing(player);
        EXPECT_FALSE(player.failed.get());
        EXPECT_TRUE(player.isPlaying.get());
        player.stop();
    }
}

// A recording's folder has any name its title gives it: under each of them
// its audio and its movie play, with their length and pictures, seek and
// change speed.
TEST_F(MediaPlaybackTest, RecordingsPlayUnderEveryFolderName) {
    // Long enough that a seek and twice the speed stay clear of the end.
    constexpr double length = 10;
    const std::filesystem::path movie = temp / "video.mov";
    ASSERT_NO_FATAL_FAILURE(writeMovie(movie, length));
    int pictures = 0;
    player.attachVideo([&](const QImage& frame) {
        if (frame.size() == QSize(320, 180)) ++pictures;
    });
    for (const test::FolderName& name : test::folderNames) {
        const std::filesystem::path folder = temp / name.name;
        std::filesystem::create_directories(folder);
        // The audio as the recorder's encoder writes it there; the movie as its writer made it.
        test::encodeTone(folder / "audio.ogg", length);
        std::filesystem::copy_file(movie, folder / movie.filename());
        for (const std::filesystem::path& file : {folder / "audio.ogg", folder / movie.filename()}) {
            SCOPED_TRACE(std::string(name.kind) + ": " + file.string());
            pictures = 0;
            player.setRate(1);
            player.load({file}, 0, true);
            // Each name is tried: one that fails says so and the table goes on.
            if (!runUntil([&] { return player.time.get() > 0.3 || player.failed.get(); }) || player.failed.get()) {
                ADD_FAILURE() << "it does not play, " << standing(player);
                player.stop();
                continue;
            }
            EXPECT_NEAR(player.duration.get(), length, tolerance);
            if (file.filename() == movie.filename()) {
                EXPECT_TRUE(runUntil([&] { return pictures > 0; })) << "no picture";
            }

            player.seek(2);
            player.setRate(2);
            const auto sped = Clock::now();
            ASSERT_TRUE(runUntil([&] { return player.time.get() > 2.3 || player.failed.get(); }));
            // From the position sought, no faster than twice the time since.
            const double since = std::chrono::duration<double>(Clock::now() - sped).count();
            EXPECT_GE(player.time.get(), 2 - tolerance);
            EXPECT_LE(player.time.get(), 2 + 2 * since + tolerance);
            EXPECT_EQ(player.rate.get(), 2);
            EXPECT_FALSE(player.failed.get());
            // Playing on, or, on a busy machine, already at its end.
            EXPECT_TRUE(player.isPlaying.get() || player.time.get() == player.duration.get());
            player.stop();
        }
    }
}

// A speed chosen before a file is loaded holds for it and for the next: a
// 10-second file at twice the speed plays out in about 5 seconds, not 10.
TEST_F(MediaPlaybackTest, ASpeedChosenBeforeTheLoadHoldsForEachFileLoaded) {
    const std::filesystem::path first = temp / "first.ogg";
    const std::filesystem::path second = temp / "second.ogg";
    test::encodeTone(first, 10);
    test::encodeTone(second, 10);
    player.setRate(2);
    for (const std::filesystem::path& file : {first, second}) {
        SCOPED_TRACE(file.filename().string());
        const auto started = Clock::now();
        player.load({file}, 0, true);
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get() || player.failed.get(); }, 30s));
        EXPECT_FALSE(player.failed.get());
        EXPECT_EQ(player.time.get(), player.duration.get()) << "it played to its end";
        EXPECT_LT(Clock::now() - started, 8s);
    }
}

// A speed chosen just after a pause, while the sound stream may be running
// dry, holds once the file plays on: the rest of a 10-second file at twice
// the speed plays out in about 5 seconds, not 10.
TEST_F(MediaPlaybackTest, ASpeedChosenJustAfterAPauseHoldsOnceItPlaysOn) {
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 10);
    for (const auto delay : {20ms, 60ms, 120ms}) {
        SCOPED_TRACE("chosen " + std::to_string(delay.count()) + " ms after the pause");
        player.setRate(1);
        player.load({audio}, 0, true);
        ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.2 || player.failed.get(); }));
        ASSERT_FALSE(player.failed.get());
        player.pause();
        // The person's own pace, not a wait for a state.
        runUntil([] { return false; }, delay);
        player.setRate(2);
        const auto started = Clock::now();
        player.play();
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get() || player.failed.get(); }, 30s));
        EXPECT_FALSE(player.failed.get());
        EXPECT_EQ(player.time.get(), player.duration.get()) << "it played to its end";
        EXPECT_LT(Clock::now() - started, 8s);
    }
}

// The lines of `written` that the program's log did not write: with no
// journal to write to, the log writes to standard error.
std::string besidesTheLog(const std::string& written) {
    const std::string logged = std::string(Log::subsystem) + "[";
    std::istringstream lines(written);
    std::string line;
    std::string kept;
    while (std::getline(lines, line)) {
        if (!line.starts_with(logged)) kept += line + "\n";
    }
    return kept;
}

// The media library's own lines (QtMultimedia's, FFmpeg's) never reach the
// terminal: a run of `playback` in a process of its own writes none of them
// to its standard error, but through the log.
void expectQuietTerminal(const char* playback) {
    const ProcessResult child = test::runCaseAlone(playback);
    ASSERT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
    const std::string terminal = besidesTheLog(child.stderrText);
    for (const char* line : {">>>> listing codecs", "Could not update timestamps", " @ 0x", "Using CPU conversion"}) {
        EXPECT_EQ(terminal.find(line), std::string::npos) << line << " in:\n" << terminal;
    }
}

TEST_F(MediaPlaybackTest, PlayingWritesNothingOfTheMediaLibraryToTheTerminal) {
    expectQuietTerminal("MediaPlaybackTest.OggOpusAndMp3PlayFromAPositionToTheEndAndAgain");
}

// A video's pictures are converted without a graphics context, as the
// program draws, which QtMultimedia tells once for each thread.
TEST_F(MediaPlaybackTest, ShowingAVideoWritesNothingOfTheMediaLibraryToTheTerminal) {
    expectQuietTerminal("MoviePlayback.DISABLED_AMoviePlaysAsTheProgramDraws");
}

// In raster alone, as the program and its tests draw (Entry/Application.cpp,
// Support/AppTestMain.cpp): the pictures are converted without a graphics
// context.
TEST_F(MoviePlayback, DISABLED_AMoviePlaysAsTheProgramDraws) {
    const std::filesystem::path movie = temp / "video.mov";
    ASSERT_NO_FATAL_FAILURE(writeMovie(movie, 2));
    int pictures = 0;
    player.attachVideo([&](const QImage&) { ++pictures; });
    player.load({movie}, 0, true);
    ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get() || player.failed.get(); }));
    EXPECT_FALSE(player.failed.get());
    EXPECT_GT(pictures, 0);
    player.attachVideo({});
    player.stop();
}

// The messages that reached the handler before the player's, with their level.
struct HeardMessage {
    QtMsgType type;
    std::string category;
    std::string text;
};
std::mutex heardMessagesMutex;
std::vector<HeardMessage> heardMessages;

void hearMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(heardMessagesMutex);
    heardMessages.push_back({type, context.category ? context.category : "", message.toStdString()});
}

std::vector<std::string> heardOf(const std::string& text) {
    std::lock_guard lock(heardMessagesMutex);
    std::vector<std::string> found;
    for (const HeardMessage& h : heardMessages) {
        if (h.text == text) found.push_back(h.category + (h.type == QtWarningMsg ? " warning" : " other"));
    }
    return found;
}

// The log's lines, with their category and level, that hold `text`.
std::vector<std::string> loggedOf(const test::LogCapture& logs, const std::string& text) {
    std::vector<std::string> found;
    for (const LogRecord& record : logs.sink().records()) {
        for (const LogValue& value : record.args) {
            const auto* argument = std::get_if<std::string>(&value);
            if (argument && argument->find(text) != std::string::npos)
                found.push_back(std::string(record.category) + " " + std::string(logLevelName(record.level)) + " " +
                                record.format);
        }
    }
    return found;
}

// While a player's engine lives, QtMultimedia's lines go to the log at debug
// level; every other message, Qt's own warnings among them, reaches the
// handler before at its level. Once the engine is gone, that handler is the
// process's again. FFmpeg's lines keep their own route throughout.
TEST_F(MediaPlaybackTest, OnlyTheMediaLibrarysLinesAreQuietedAndOnlyWhileAnEngineLives) {
    {
        std::lock_guard lock(heardMessagesMutex);
        heardMessages.clear();
    }
    const QtMessageHandler before = qInstallMessageHandler(hearMessage);
    const ScopeExit restore([&] { qInstallMessageHandler(before); });
    const QLoggingCategory mediaLibrary("qt.multimedia.ffmpeg.decoder");
    const auto say = [&](const std::string& when) {
        qWarning("%s", ("a warning of Qt, " + when).c_str());
        qCWarning(mediaLibrary, "%s", ("a warning of the media library, " + when).c_str());
        av_log(nullptr, AV_LOG_WARNING, "a warning of FFmpeg, %s\n", when.c_str());
    };
    test::LogCapture logs;
    {
        Player playing(loadedMediaEngine(playerModule));
        const std::filesystem::path audio = temp / "audio.ogg";
        test::encodeTone(audio, 1);
        playing.load({audio}, 0, true);
        ASSERT_TRUE(runUntil([&] { return playing.duration.get() > 0; }));
        say("while playing");
    }
    say("after playing");

    EXPECT_EQ(heardOf("a warning of Qt, while playing"), std::vector<std::string>{"default warning"});
    EXPECT_EQ(heardOf("a warning of the media library, while playing"), std::vector<std::string>{});
    const std::string quieted = "app debug media library, Qt %{public}s: %s";
    EXPECT_EQ(loggedOf(logs, "a warning of the media library, while playing"), std::vector<std::string>{quieted});
    EXPECT_EQ(loggedOf(logs, "a warning of Qt"), std::vector<std::string>{});

    EXPECT_EQ(heardOf("a warning of Qt, after playing"), std::vector<std::string>{"default warning"});
    EXPECT_EQ(heardOf("a warning of the media library, after playing"),
              std::vector<std::string>{"qt.multimedia.ffmpeg.decoder warning"});
    // FFmpeg's, while playing and after, with the value it filled in private.
    EXPECT_EQ(loggedOf(logs, "a warning of FFmpeg, <private>"), std::vector<std::string>(2, "ffmpeg debug %{public}s"));
    EXPECT_EQ(qInstallMessageHandler(hearMessage), hearMessage) << "the handler before is the process's again";
}

// FFmpeg's log is routed once for the process by the first module that uses
// FFmpeg, whichever it is: its lines reach the log under their own category,
// never the terminal, and no player's life changes that. Each order runs in
// a process of its own, where no module came before.
TEST_F(MediaPlaybackTest, FfmpegsLinesReachTheLogWhicheverModuleRoutedThem) {
    for (const char* first : {"player", "movie"}) {
        SCOPED_TRACE(first);
        const ProcessResult child =
            test::runCaseAlone("MediaPlaybackTest.DISABLED_FfmpegsLinesReachTheLogWhicheverModuleRoutedThem",
                               {std::string("RUVEL_TEST_FIRST_MODULE=") + first});
        EXPECT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
        EXPECT_EQ(child.stderrText.find("a warning of FFmpeg, after"), std::string::npos) << child.stderrText;
    }
}

TEST_F(MediaPlaybackTest, DISABLED_FfmpegsLinesReachTheLogWhicheverModuleRoutedThem) {
    const char* first = std::getenv("RUVEL_TEST_FIRST_MODULE");
    ASSERT_NE(first, nullptr);
    const auto say = [&](const std::string& when) {
        test::LogCapture logs;
        av_log(nullptr, AV_LOG_WARNING, "a warning of FFmpeg, %s\n", when.c_str());
        return loggedOf(logs, "a warning of FFmpeg, <private>");
    };
    int players = 0;
    const auto play = [&] {
        Player playing(loadedMediaEngine(playerModule));
        const std::filesystem::path audio = temp / ("audio" + std::to_string(++players) + ".ogg");
        test::encodeTone(audio, 1);
        playing.load({audio}, 0, true);
        ASSERT_TRUE(runUntil([&] { return playing.duration.get() > 0; }));
    };
    int movies = 0;
    const auto openMovie = [&] {
        const auto sink =
            loadedMovieSinks(movieModule)(temp / ("movie" + std::to_string(++movies) + ".mov"), {320, 180});
        ASSERT_NE(sink, nullptr);
    };
    const std::vector<std::string> routed{"ffmpeg debug %{public}s"};

    EXPECT_EQ(say("before a module"), std::vector<std::string>{}) << "no module has used FFmpeg yet";
    if (std::string(first) == "player") {
        play();
    } else {
        openMovie();
    }
    EXPECT_EQ(say("after the first module"), routed);
    play();
    EXPECT_EQ(say("after a player"), routed);
    openMovie();
    EXPECT_EQ(say("after a movie"), routed);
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
        player.load({file}, 0, true);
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

// Only a regular file is read: a pipe or a device in the recording's place
// fails at once instead of holding the player until someone writes to it, or
// feeding it without end.
TEST_F(MediaPlaybackTest, WhatIsNoRegularFileFailsAtOnce) {
    const test::OutsideFiles outside(temp / "outside");
    const ScopeExit released([&] { test::releaseFifos(temp.path()); });
    for (const test::OddFile kind :
         {test::OddFile::fifo, test::OddFile::linkToFifo, test::OddFile::linkToDevZero, test::OddFile::folder}) {
        SCOPED_TRACE(test::describe(kind));
        const std::filesystem::path file = temp / ("audio" + std::to_string(static_cast<int>(kind)) + ".ogg");
        outside.put(kind, file, "audio.ogg");
        player.load({file}, 0, true);
        EXPECT_TRUE(runUntil([&] { return player.failed.get(); }, 5s));
        EXPECT_FALSE(player.isPlaying.get());
        player.stop();
    }
    const std::filesystem::path missing = temp / "missing.ogg";
    player.load({missing}, 0, true);
    EXPECT_TRUE(runUntil([&] { return player.failed.get(); }, 5s)) << "a missing file";
}

// The sound server stopped and started again while the program runs, as an
// update, a crash or a person does: the next Play plays into the server
// there, or fails (no sound output), and never ends the process; a
// recording loaded after it too. Paused, ended or playing when the server
// went; a server gone during a playback stops it there, and a Pause, the
// Play or the load and the process's end all return.
// QtMultimedia keeps the server it first connected to, so each row runs in a
// process of its own, whose sound output was made with this server.
const char* const soundServerRestarts[] = {"paused", "ended", "another recording loaded", "playing",
                                           "another recording loaded while playing"};

TEST_F(MediaPlaybackTest, PlayingAfterTheSoundServerRestartedPlaysOrFails) {
    for (const char* row : soundServerRestarts) {
        SCOPED_TRACE(row);
        const ProcessResult child =
            test::runCaseAlone("MediaPlaybackTest.DISABLED_PlayingAfterTheSoundServerRestartedPlaysOrFails",
                               {std::string("RUVEL_TEST_ROW=") + row});
        EXPECT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
    }
}

TEST_F(MediaPlaybackTest, DISABLED_PlayingAfterTheSoundServerRestartedPlaysOrFails) {
    const char* row = std::getenv("RUVEL_TEST_ROW");
    ASSERT_NE(row, nullptr);
    const std::string name = row;
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 3);
    player.load({audio}, 1, true);
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 1.3 || player.failed.get(); }));
    ASSERT_FALSE(player.failed.get());
    // The rows "playing" and "... while playing" let the server go during the playback.
    const bool playing = name.ends_with("playing");
    if (name == "ended") {
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
    } else if (!playing) {
        player.pause();
    }
    daemon().restart();
    ASSERT_TRUE(daemon().running()) << daemon().failure();
    if (name == "playing") player.pause();
    if (name.starts_with("another recording loaded")) {
        const std::filesystem::path other = temp / "other.ogg";
        test::encodeTone(other, 3);
        player.load({other}, 0, true);
    } else {
        player.play();
    }
    const double from = player.time.get();
    ASSERT_TRUE(runUntil([&] { return player.failed.get() || player.time.get() > from + 0.3; }))
        << "neither played nor failed, at " << player.time.get();
    if (player.failed.get()) {
        EXPECT_FALSE(player.isPlaying.get());
        EXPECT_TRUE(player.soundOutputGone.get()) << "the file was blamed";
    } else {
        EXPECT_TRUE(runUntil([&] {
            return !daemon().pactl({"list", "short", "sink-inputs"}).empty();
        })) << "not into the server there";
    }
    player.stop();
}

// A process that played leaves without the teardown of what it made before
// its player's engine ended (the media library's client of the sound server
// among them, which crashes as it is torn down while its thread reads), with
// its status, however its playback stood at the end, and with its leak check
// (in a build that checks them): a leak made before still fails the process.
// Its temporary folders go nonetheless, the program-wide sound server's too
// (in "served", which plays into that one), ended once the tests have run.
constexpr const char* teardownRan = "the exit handlers before the engine's end ran";

TEST_F(MediaPlaybackTest, APlaybackLeavesTheProcessWithoutTheMediaLibrarysTeardown) {
    for (const char* row : {"ended", "paused", "playing", "served"}) {
        SCOPED_TRACE(row);
        const std::filesystem::path folders = temp / row;
        std::filesystem::create_directory(folders);
        const ProcessResult child =
            test::runCaseAlone("MediaPlaybackTest.DISABLED_APlaybackLeavesTheProcessWithoutTheMediaLibrarysTeardown",
                               {std::string("RUVEL_TEST_ROW=") + row, "TMPDIR=" + folders.string()});
        EXPECT_TRUE(test::passedAlone(child)) << child.stdoutText << child.stderrText;
        EXPECT_EQ(child.stdoutText.find(teardownRan), std::string::npos) << child.stdoutText << child.stderrText;
        std::vector<std::string> left = test::namesIn(folders);
        // Qt's own runtime folder where the session names none, as in /tmp.
        std::erase_if(left, [](const std::string& name) { return !name.starts_with("ruvel-test-"); });
        EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
    }
    if (!dlsym(RTLD_DEFAULT, "__lsan_do_leak_check")) return;
    const ProcessResult leaking =
        test::runCaseAlone("MediaPlaybackTest.DISABLED_APlaybackLeavesTheProcessWithoutTheMediaLibrarysTeardown",
                           {"RUVEL_TEST_ROW=leaking"});
    EXPECT_FALSE(leaking.succeeded());
    EXPECT_NE(leaking.stderrText.find("LeakSanitizer: detected memory leaks"), std::string::npos)
        << leaking.stdoutText << leaking.stderrText;
}

TEST_F(MediaPlaybackTest, DISABLED_APlaybackLeavesTheProcessWithoutTheMediaLibrarysTeardown) {
    const char* row = std::getenv("RUVEL_TEST_ROW");
    ASSERT_NE(row, nullptr);
    const std::string name = row;
    ASSERT_EQ(std::atexit([] {
                  std::fputs(teardownRan, stdout);
                  std::fflush(stdout);
              }),
              0);
    if (name == "leaking") {
        volatile int* lost = new int[16];
        lost[0] = 1;
        lost = nullptr;
    }
    if (name == "served") {
        ASSERT_TRUE(test::programPulseDaemon().running());
    }
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 2);
    player.load({audio}, 1, true);
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 1.2 || player.failed.get(); }));
    ASSERT_FALSE(player.failed.get());
    if (name == "ended" || name == "served") {
        ASSERT_TRUE(runUntil([&] { return !player.isPlaying.get(); }));
    } else if (name == "paused") {
        player.pause();
    }
}

// The movie of a recording with video: HEVC and AAC in 2 s fragments, as
// the movie writer finishes it through the program's movie module, and as it
// leaves it when killed.
TEST_F(MoviePlayback, TheRecordersMoviesPlayWithTheirLengthAndPictures) {
    const std::filesystem::path finished = temp / "finished.mov";
    ASSERT_NO_FATAL_FAILURE(writeMovie(finished, 6));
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
        player.load({m.file}, 0, true);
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

// The page of an hour-long screen recording, its movie in the recorder's
// 2-s fragments, whose open reads the index of each fragment (a fifth of a
// second and more): the window answers while it opens, and the length and
// the first picture come later, as events. Another recording loaded
// meanwhile wins: its length is the one told, and no picture of the movie
// reaches the page after that load.
TEST_F(MoviePlayback, ALongMovieOpensWhileTheWindowAnswersAndALoadMeanwhileWins) {
    const std::filesystem::path piece = temp / "piece.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeNumberedMovie(loadedMovieSinks(movieModule), piece, {160, 90}, {2, 2}));
    const std::filesystem::path movie = temp / "une heure 😀.mov";
    ASSERT_NO_FATAL_FAILURE(test::writeCopies(piece, movie, 1800));
    const double hour = probedLength(movie);
    const std::filesystem::path audio = temp / "audio.ogg";
    test::encodeTone(audio, 2);

    Receiver receiver;
    player.attachVideo(receiver.frames());
    player.load({movie}, 0, false);
    // The first turn of the window's loop after the load.
    std::optional<double> lengthAtTheNextTurn;
    QTimer::singleShot(0, [&] { lengthAtTheNextTurn = player.duration.get(); });
    ASSERT_TRUE(runUntil([&] { return player.duration.get() > 0 || player.failed.get(); }, 30s));
    EXPECT_EQ(lengthAtTheNextTurn, 0) << "the window was held while the movie opened";
    EXPECT_NEAR(player.duration.get(), hour, tolerance);
    EXPECT_TRUE(runUntil([&] { return !receiver.numbers.empty() && receiver.numbers.back() == 0; }, 30s))
        << receiver.told();
    player.stop();

    player.load({movie}, 0, false);
    player.load({audio}, 0, true);
    const std::size_t shown = receiver.numbers.size();
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.3 || player.failed.get(); }, 30s));
    EXPECT_FALSE(player.failed.get());
    EXPECT_NEAR(player.duration.get(), 2, tolerance);
    EXPECT_EQ(receiver.numbers.size(), shown) << "the movie's pictures after the next load: " << receiver.told();
    player.attachVideo({});
    player.stop();
}

}  // namespace
}  // namespace ruvel
