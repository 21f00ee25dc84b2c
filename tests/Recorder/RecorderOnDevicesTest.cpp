// The recorder on the real devices: the test's own sound server, the X
// server with a window of the test's, the FFmpeg movie, the real lane and
// store, the executor on a thread of its own. Recordings that a
// crash interrupts are made by this program run again as a child with
// --record-child, which the test kills or lets stop by itself.

#include <gtest/gtest.h>

#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/Sha256File.h"
#include "Audio/IndependentOpusReader.h"
#include "Base/Sanitizers.h"
#include "Base/ThreadExecutor.h"
#include "Support/Goertzel.h"
#include "Capture/MovieProbe.h"
#include "Capture/ScreenStreams.h"
#include "Capture/MovieSound.h"
#include "Jobs/SyncCoordinator.h"
#include "PlayedBeeps.h"
#include "Record/HostTime.h"
#include "Record/MovieLength.h"
#include "Record/AudioLevel.h"
#include "Record/RecordingStore.h"
#include "Record/VideoFormat.h"
#include "Recorder/Recorder.h"
#include "Support/BackgroundProcess.h"
#include "Support/PulseDaemon.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/TestWindow.h"
#include "Support/XvfbServer.h"
#include "capture/PulseAudioDevices.h"
#include "capture/X11ScreenCapture.h"
#include "movie/FfmpegMovie.h"

namespace ruvel {
namespace {

#ifdef RUVEL_THREAD_SANITIZER
constexpr bool threadSanitizer = true;
#else
constexpr bool threadSanitizer = false;
#endif

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view childFlag = "--record-child";

Task<void> postNothing(NotificationKind) { co_return; }
Task<void> keepReport(std::vector<JobReport>* reports, JobReport report) {
    reports->push_back(std::move(report));
    co_return;
}

// Waits up to `limit` for `done`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A recorder over the archive of `home`, with the application folder `app`,
// on an executor thread of its own. Its calls and readings go through that
// thread; it is let go there too.
class LiveRecorder {
public:
    // The screen is the X server at `display`, where the picker takes the
    // window titled `window`; the audio the sound server at `server`, unless `audio` is given.
    LiveRecorder(const fs::path& home, const fs::path& app, const std::string& server, const std::string& display,
                 const std::string& window, std::shared_ptr<AudioDevices> audio = nullptr)
        : executor_("recorder") {
        Config config = Config::defaults(home, app);
        config.paths.archive = home / "Plaud";
        SyncCoordinator::Dependencies deps;
        deps.trash = Trash([](const fs::path&) {});
        deps.timeZone = TimeZone::utc();
        // These recordings are about the devices: the machine's own disk may
        // hold less than a window recording asks for, so the lane reads plenty.
        deps.freeBytes = [](const fs::path&) { return std::optional<std::uint64_t>(std::uint64_t(1) << 40); };
        coordinator_ = std::make_shared<SyncCoordinator>(config, deps);
        auto screen = std::make_shared<X11ScreenCapture>(display, std::make_shared<test::TitleChooser>(window));
        recorder_ = Recorder::create(
            executor_, coordinator_, WallClock::system(), postNothing,
            RecorderDevices{audio ? std::move(audio) : std::make_shared<PulseAudioDevices>(server), screen, screen,
                            FfmpegMovie::makeSink});
        recorder_->onFinished = [this](JobReport report) { return keepReport(&reports_, std::move(report)); };
    }
    // Runs `call` on the executor and gives its result.
    template <class Call>
    auto onExecutor(Call call) {
        std::packaged_task<decltype(call())()> task(std::move(call));
        auto result = task.get_future();
        executor_.post([&task] { task(); });
        return result.get();
    }

    ~LiveRecorder() {
        onExecutor([this] {
            recorder_.reset();
            return true;
        });
    }

    SyncCoordinator& coordinator() { return *coordinator_; }
    // Runs a task of the recorder to its end; false when it takes longer than `limit`.
    bool complete(std::function<Task<void>(Recorder&)> operation, std::chrono::milliseconds limit = 20s) {
        const TaskHandle<void> handle = onExecutor([&] { return spawn(executor_, operation(*recorder_)); });
        return within(limit, [&] { return handle.isDone(); });
    }
    // Starts a task of the recorder and returns at once.
    TaskHandle<void> begin(std::function<Task<void>(Recorder&)> operation) {
        return onExecutor([&] { return spawn(executor_, operation(*recorder_)); });
    }
    bool start(RecordingMode mode) {
        const auto starting = Clock::now();
        const bool started = complete([mode](Recorder& recorder) { return recorder.start(mode); }) &&
                             onExecutor([this] { return recorder_->session().get().isActive(); });
        startTook_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - starting);
        return started;
    }
    // The capture begins within the start, before the session's clock does:
    // on a busy machine the audio holds up to this much more than the session counts.
    std::chrono::milliseconds startTook() const { return startTook_; }
    bool stop(RecordingEnd end = RecordingEnd::stop) {
        const auto stopping = Clock::now();
        const bool stopped = complete([end](Recorder& recorder) { return recorder.stop(end); });
        stopTook_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping);
        return stopped;
    }
    // The capture ends within the stop, after the session's clock did: on a
    // busy machine the audio holds up to this much more than the session counts.
    std::chrono::milliseconds stopTook() const { return stopTook_; }
    void pause() {
        onExecutor([this] {
            recorder_->pause();
            return true;
        });
    }
    void resume() {
        onExecutor([this] {
            recorder_->resume();
            return true;
        });
    }
    bool recoverAtLaunch() {
        return complete([](Recorder& recorder) { return recorder.recoverAtLaunch(); });
    }
    std::vector<JobReport> reports() {
        return onExecutor([this] { return reports_; });
    }
    // A value the level changed to, and how long the session had recorded then.
    struct LevelChange {
        float level;
        Duration recorded;
    };
    // Keeps every change of the level in `changes` until the observation is
    // reset, on the executor; read them once it is.
    Observation watchLevel(std::vector<LevelChange>& changes) {
        return onExecutor([this, &changes] {
            return recorder_->level().subscribe([this, &changes](const float& level) {
                changes.push_back({level, recorder_->session().get().elapsed(WallClock::system().now())});
            });
        });
    }
    // Waits until the session has recorded `length` by its own clock: on a
    // busy machine start() returns a while after the capture began.
    bool record(std::chrono::milliseconds length) {
        const Duration wanted = Duration::milliseconds(length.count());
        return within(length + 20s, [&] {
            return onExecutor([&] { return recorder_->session().get().elapsed(WallClock::system().now()) >= wanted; });
        });
    }

private:
    ThreadExecutor executor_;
    std::shared_ptr<SyncCoordinator> coordinator_;
    std::shared_ptr<Recorder> recorder_;
    std::vector<JobReport> reports_;  // on the executor
    std::chrono::milliseconds startTook_{0};
    std::chrono::milliseconds stopTook_{0};
};

// Where the child writes how long its start took, in milliseconds.
fs::path startTookFile(const fs::path& app) { return app / "start-took"; }

// The child: records in `mode` until killed or, with `seconds` above 0, stops by itself once it has recorded that long.
int recordChild(const fs::path& home, const fs::path& app, const std::string& server, const std::string& display,
                const std::string& window, RecordingMode mode, int seconds) {
    LiveRecorder recorder(home, app, server, display, window);
    if (!recorder.start(mode)) return 1;
    std::ofstream(startTookFile(app)) << recorder.startTook().count();
    if (seconds <= 0) {
        for (;;) std::this_thread::sleep_for(1s);
    }
    return recorder.record(std::chrono::seconds(seconds)) && recorder.stop() ? 0 : 1;
}

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

struct SyncCase {
    const char* name;
    bool hearing;           // the microphone hears beeps of its own; else the daemon's sine source, two seconds at a time
    double suspendedFrom;   // seconds into the recording at the earliest; 0: not suspended
    double suspendedFor;    // from the suspension
    double recordFor;       // seconds; with a stall, those after it count from the resume
    double changedAt = 0;   // seconds into the recording the default source changes and back; 0: never
};

class RecorderOnDevices : public testing::Test {
protected:
    void SetUp() override {
        RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure());
        if (display.empty()) {
            ownServer.emplace();
            RUVEL_NEED_SERVICE(ownServer->running(), "Xvfb: " + ownServer->failure());
            display = ownServer->display();
        }
        window = std::make_unique<test::TestWindow>(display, title, 640, 360, 0x2E7D32);
        useRealTimeMicrophone();
    }

    // The daemon's sine source hands out two seconds at a time, ahead of the
    // clock, which makes a recording longer than it ran. This microphone is
    // a 440 Hz tone played into a sink of its own, whose monitor a remapped
    // source makes a microphone; a low-latency reader keeps it delivering
    // in real time from the first cycle of a capture on.
    void useRealTimeMicrophone() {
        daemon.pactl({"load-module", "module-null-sink", "sink_name=micsink"});
        daemon.pactl({"load-module", "module-sine", "sink=micsink", "frequency=440"});
        daemon.pactl({"load-module", "module-remap-source", "source_name=realmic", "master=micsink.monitor"});
        daemon.pactl({"set-default-source", "realmic"});
        const fs::path read = daemon.folder() / "realmic.raw";
        keepAwake = std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{"parec", "--server=" + daemon.server(), "--device=realmic", "--latency-msec=10",
                                     "--raw"},
            read);
        ASSERT_TRUE(within(10s, [&] { return fs::exists(read) && fs::file_size(read) > 0; }))
            << "the microphone delivers nothing";
    }

    // One row of TheMovieKeepsTheBeepsAndThePictureWhereTheyWerePlayed.
    void recordInSync(const SyncCase& row);

    fs::path home() const { return temp / "home"; }
    fs::path app() const { return temp / "app"; }
    std::unique_ptr<LiveRecorder> live(std::shared_ptr<AudioDevices> audio = nullptr) {
        return std::make_unique<LiveRecorder>(home(), app(), daemon.server(), display, title, std::move(audio));
    }

    // This program run again, recording `mode` for `seconds` (0: until killed).
    std::unique_ptr<test::BackgroundProcess> child(RecordingMode mode, int seconds) {
        return std::make_unique<test::BackgroundProcess>(
            std::vector<std::string>{self(), std::string(childFlag), home().string(), app().string(), daemon.server(),
                                     display, title, std::string(recordingModeTable.toRaw(mode)),
                                     std::to_string(seconds)},
            temp / "child.log");
    }
    // Everything in the archive. A child that records renames its
    // temporaries as it goes: a walk that meets one gone starts again.
    std::vector<fs::path> archiveFiles() const {
        const fs::path archive = home() / "Plaud";
        for (int walk = 0; walk < 100; ++walk) {
            std::vector<fs::path> files;
            if (!fs::exists(archive)) return files;
            std::error_code error;
            for (fs::recursive_directory_iterator it(archive, error), end; !error && it != end; it.increment(error)) {
                files.push_back(it->path());
            }
            if (!error) return files;
        }
        throw std::runtime_error("the archive changed during each of 100 walks");
    }
    // The folder of the one recording in the archive, once its audio part is there.
    std::optional<fs::path> recordingFolder() const {
        for (const fs::path& file : archiveFiles()) {
            if (file.filename() == "audio.ogg.part" || file.filename() == "audio.ogg") return file.parent_path();
        }
        return std::nullopt;
    }
    std::vector<fs::path> manifests() const {
        std::vector<fs::path> found;
        for (const fs::path& file : archiveFiles()) {
            if (file.filename() == ".manifest.json") found.push_back(file);
        }
        return found;
    }
    static const LocalRecording& stored(const JobReport& report) {
        return std::get<LocalRecording>(report.finished.begin()->second.value);
    }
    // The stored audio decoded, without its pre-skip.
    static std::vector<float> decoded(const LocalRecording& recording) {
        const test::DecodedOpus opus = test::decodeWithFFmpeg(recording.dir / "audio.ogg");
        EXPECT_EQ(opus.error, "");
        if (!opus.error.empty()) return {};
        return {opus.samples.begin() + opus.preSkip, opus.samples.end()};
    }

    // The ogg's samples and the movie's AAC track, read back.
    static std::size_t oggSamples(const LocalRecording& recording) { return decoded(recording).size(); }
    static const test::ProbedStream* streamOf(const test::ProbedMovie& movie, AVMediaType type) {
        for (const auto& stream : movie.streams) {
            if (stream.type == type) return &stream;
        }
        return nullptr;
    }

    test::PulseDaemon daemon;
    std::unique_ptr<test::BackgroundProcess> keepAwake;
    std::string display = test::sharedDisplay();
    std::optional<test::XvfbServer> ownServer;
    // The window the video recordings film, titled for this test alone: the
    // tests run side by side on the shared server.
    const std::string title =
        std::string("Weekly sync \u2013 ") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::unique_ptr<test::TestWindow> window;
    test::TempDir temp;
};

TEST_F(RecorderOnDevices, SixSecondsOfAWindowHoldBothTonesAndAboutNinetyFrames) {
    const auto tone = daemon.playTone(1000, 0.3f, 20);
    auto recorder = live();
    ASSERT_TRUE(recorder->start(RecordingMode::window));
    ASSERT_TRUE(recorder->record(6s));
    ASSERT_TRUE(recorder->stop());

    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].finished.begin()->second.isStored());
    const LocalRecording& recording = stored(reports[0]);
    EXPECT_GE(recording.manifest.durationMs, 6000u - 300);
    EXPECT_LE(recording.manifest.durationMs,
              6000u + 300 + recorder->startTook().count() + recorder->stopTook().count());
    const std::vector<float> audio = decoded(recording);
    ASSERT_GT(audio.size(), 48000u * 5);
    const std::span<const float> settled = std::span(audio).subspan(24000, 48000 * 4);
    EXPECT_GT(test::decibelsAbove(settled, 440, 2300, 48000), 20);
    EXPECT_GT(test::decibelsAbove(settled, 1000, 2300, 48000), 20);

    ASSERT_TRUE(recording.manifest.video);
    EXPECT_LE(recording.manifest.video->durationMs, recording.manifest.durationMs);
    const test::ProbedMovie movie = test::probeMovie(recording.dir / "video.mov");
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    const auto* sound = streamOf(movie, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(video->codec, AV_CODEC_ID_HEVC);
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 360);
    // 15 a second; on a loaded machine the writer drops the frames that come
    // too late for their audio, a sixth of them at worst here. Under
    // ThreadSanitizer, beside a load, the checked writer falls behind its
    // capture and a third to three quarters of the pictures are skipped: the
    // rate is the other builds' to show, and there a second of them comes.
    EXPECT_GE(video->decodedFrames, threadSanitizer ? 15 : 75);
    EXPECT_LE(video->decodedFrames, 99);
    EXPECT_EQ(sound->codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(recording.manifest.video->bytes, fs::file_size(recording.dir / "video.mov"));
}

// The sound server's own tone as the microphone: it hands out two seconds
// at a time, on its own beat, so the first chunks come up to two seconds
// into the recording and most ticks find no new chunk. The meter reads the
// tone all the same, steadily, from the first chunk to the stop.
TEST_F(RecorderOnDevices, TheToneOfAMicrophoneThatDeliversInBurstsReadsAtEveryTick) {
    daemon.pactl({"set-default-source", "mic"});
    auto recorder = live();
    std::vector<LiveRecorder::LevelChange> changes;
    Observation watching = recorder->watchLevel(changes);
    ASSERT_TRUE(recorder->start(RecordingMode::audioOnly));
    ASSERT_TRUE(recorder->record(10s));
    recorder->onExecutor([&] {
        watching.reset();
        return true;
    });
    ASSERT_TRUE(recorder->stop());

    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].finished.begin()->second.isStored());
    const std::vector<float> audio = decoded(stored(reports[0]));
    ASSERT_GT(audio.size(), 48000u);
    const float saved = AudioLevel::meter(std::span(audio).subspan(4800));
    EXPECT_GT(saved, 0.5f);
    // The level rose from 0 with the first burst and then only ever read the tone.
    ASSERT_FALSE(changes.empty());
    EXPECT_LT(changes.front().recorded, Duration::seconds(3));
    for (const LiveRecorder::LevelChange& change : changes) {
        EXPECT_NEAR(change.level, saved, 0.05) << "at " << change.recorded.toSeconds() << " s";
    }
}

TEST_F(RecorderOnDevices, APauseIsLeftOutOfBothFiles) {
    auto recorder = live();
    ASSERT_TRUE(recorder->start(RecordingMode::window));
    ASSERT_TRUE(recorder->record(2s));
    recorder->pause();
    std::this_thread::sleep_for(2s);
    recorder->resume();
    ASSERT_TRUE(recorder->record(4s));
    ASSERT_TRUE(recorder->stop());
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].finished.begin()->second.isStored());
    const LocalRecording& recording = stored(reports[0]);
    EXPECT_GE(recording.manifest.durationMs, 4000u - 300);
    EXPECT_LE(recording.manifest.durationMs,
              4000u + 300 + recorder->startTook().count() + recorder->stopTook().count());

    const test::ProbedMovie movie = test::probeMovie(recording.dir / "video.mov");
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    const auto* sound = streamOf(movie, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && sound);
    EXPECT_NEAR(video->durationSeconds() * 1000, double(recording.manifest.durationMs), 300);
    // The same samples as the Ogg file, with the AAC encoder's priming and padding on top.
    const auto ogg = std::int64_t(oggSamples(recording));
    EXPECT_GE(sound->decodedSamples, ogg);
    EXPECT_LE(sound->decodedSamples, ogg + 2 * 1024);
}

// The sound server's devices, the server held (SIGSTOP) from when a
// recording's capture is made until the test lets it go: the watcher of the
// default devices is made after, and waits for the server as on a slow machine.
class HeldAfterTheCapture final : public AudioDevices {
public:
    explicit HeldAfterTheCapture(test::PulseDaemon& daemon) : daemon_(daemon), devices_(daemon.server()) {}

    std::unique_ptr<AudioCapture> makeCapture() override {
        std::unique_ptr<AudioCapture> capture = devices_.makeCapture();
        daemon_.pause();
        return capture;
    }
    int removeLeftovers() override { return devices_.removeLeftovers(); }
    std::unique_ptr<DefaultDeviceWatcher> makeWatcher() override {
        makingWatcher = true;
        std::unique_ptr<DefaultDeviceWatcher> watcher = devices_.makeWatcher();
        makingWatcher = false;
        return watcher;
    }
    PermissionState microphonePermission() override { return devices_.microphonePermission(); }

    std::atomic<bool> makingWatcher = false;

private:
    test::PulseDaemon& daemon_;
    PulseAudioDevices devices_;
};

// The watcher waits up to its start bound of 2 s for a server that answers
// late: the recorder's thread, the window's in the program, turns on
// meanwhile, and a task posted to it runs while the making still waits.
TEST_F(RecorderOnDevices, AWatcherMadeOnAHeldServerLeavesTheRecordersThreadFree) {
    auto devices = std::make_shared<HeldAfterTheCapture>(daemon);
    auto recorder = live(devices);
    const TaskHandle<void> starting =
        recorder->begin([](Recorder& live) { return live.start(RecordingMode::audioOnly); });
    const bool making = within(20s, [&] { return devices->makingWatcher.load(); });
    const bool turned = making && recorder->onExecutor([&] { return devices->makingWatcher.load(); });
    daemon.resume();
    ASSERT_TRUE(making) << "no watcher was made";
    EXPECT_TRUE(turned) << "the recorder's thread waited for the watcher's making";
    ASSERT_TRUE(within(20s, [&] { return starting.isDone(); }));
    ASSERT_TRUE(recorder->stop());
}

TEST_F(RecorderOnDevices, ARecordingOfOneAndAHalfSecondsIsDiscarded) {
    auto recorder = live();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder->start(RecordingMode::audioOnly));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(recorder->stop());
    const auto took = std::chrono::steady_clock::now() - began;
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    // A loaded machine can take so long to start and stop that the recording
    // reaches the two-second minimum; then it is kept, and must be that long.
    if (took >= 2s && reports[0].finished.begin()->second.isStored()) {
        EXPECT_GE(stored(reports[0]).manifest.durationMs, 2000u);
        GTEST_SKIP() << "starting and stopping took "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                     << " ms: the recording reached the two-second minimum";
    }
    EXPECT_FALSE(reports[0].finished.begin()->second.isStored());
    EXPECT_TRUE(manifests().empty());
}

TEST_F(RecorderOnDevices, ARecordingKilledMidwayIsRecoveredAtTheNextLaunch) {
    auto recording = child(RecordingMode::window, 0);
    ASSERT_TRUE(within(20s, [&] { return recordingFolder().has_value(); })) << "the child never recorded";
    const fs::path folder = *recordingFolder();
    std::this_thread::sleep_for(5s);
    // Killed once the sound and a whole fragment of the movie have reached
    // the disk, which a loaded machine may take longer than 5 s to write.
    const auto written = [&] {
        std::uint64_t soundMs = 0;
        try {
            soundMs = RecordingStore::durationMs(folder / "audio.ogg.part");
        } catch (const ArchiveError&) {
            // The header pages not written yet.
        }
        const std::optional<MovieWritten> movie = readMovieLength(folder / "video.mov.part");
        return soundMs >= 3000 && movie && movie->frames > 0;
    };
    ASSERT_TRUE(within(60s, written)) << "the child wrote no 3 s of sound and whole fragment of movie";
    recording->stop(SIGKILL);

    auto recorder = live();
    ASSERT_TRUE(recorder->recoverAtLaunch());
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].finished.size(), 1u);
    ASSERT_TRUE(reports[0].finished.begin()->second.isStored());
    const LocalRecording& recovered = stored(reports[0]);
    EXPECT_EQ(recovered.dir, folder);
    const Manifest manifest = Archive::readManifest(folder);
    EXPECT_EQ(reports[0].finished.begin()->first, manifest.id.str());
    ASSERT_TRUE(manifest.audio);
    EXPECT_GE(manifest.durationMs, 3000u);
    EXPECT_EQ(manifest.audio->bytes, fs::file_size(folder / "audio.ogg"));
    EXPECT_EQ(manifest.audio->sha256.str(), sha256File(folder / "audio.ogg"));
    // The movie as the last whole fragment left it, without a trailer, is
    // stored at its own length: the sound after it plays from the audio file.
    ASSERT_TRUE(manifest.video);
    EXPECT_LE(manifest.video->durationMs, manifest.durationMs);
    const test::ProbedMovie movie = test::probeMovie(folder / "video.mov");
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_GT(video->decodedFrames, 0);
    // It holds all that a decoder finds, up to the sound's length. FFmpeg
    // gives the last picture of a movie without a trailer a frame's duration,
    // where the file gives it the time until the next picture was taken,
    // which a busy machine can make a few frames long: that end is the least
    // the stored length can be.
    double found = 0;
    for (const test::ProbedStream& stream : movie.streams) found = std::max(found, stream.seconds(stream.end));
    EXPECT_GE(double(manifest.video->durationMs) + 1, std::min(found * 1000, double(manifest.durationMs)));
}

TEST_F(RecorderOnDevices, ARecordingKilledInItsFirstSecondIsDiscarded) {
    auto recording = child(RecordingMode::window, 0);
    ASSERT_TRUE(within(20s, [&] { return recordingFolder().has_value(); })) << "the child never recorded";
    // Killed at once: on a loaded machine the capture may already have run
    // a while before the folder showed, and the audio is written a second per page.
    recording->stop(SIGKILL);
    const fs::path part = *recordingFolder() / "audio.ogg.part";
    std::uint64_t written = 0;
    try {
        written = RecordingStore::durationMs(part);
    } catch (const ArchiveError&) {
        // The header pages cut: nothing recorded yet.
    }
    if (written >= RecordingStore::minimumDurationMs) {
        GTEST_SKIP() << "the child recorded " << written << " ms before the kill reached it";
    }

    auto recorder = live();
    ASSERT_TRUE(recorder->recoverAtLaunch());
    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].finished.size(), 1u);
    EXPECT_FALSE(reports[0].finished.begin()->second.isStored());
    EXPECT_TRUE(manifests().empty());
}

TEST_F(RecorderOnDevices, AnotherCopyNeverRecoversARecordingInProgress) {
    // A microphone that delivers steadily: beside the sine source, which hands
    // over two seconds at a time, the part grows only that often.
    daemon.pactl({"load-module", "module-null-sink", "sink_name=micsink"});
    daemon.pactl({"load-module", "module-sine", "sink=micsink", "frequency=440"});
    daemon.pactl({"load-module", "module-remap-source", "source_name=steadymic", "master=micsink.monitor"});
    daemon.pactl({"set-default-source", "steadymic"});
    auto recording = child(RecordingMode::audioOnly, 5);
    ASSERT_TRUE(within(20s, [&] { return recordingFolder().has_value(); })) << "the child never recorded";
    const fs::path folder = *recordingFolder();
    auto other = live();
    // The part grows a page (a second of sound) at a time, as soon as both
    // streams reached it: the test daemon's idle sink first delivers up to
    // two seconds into the recording. Each attempt comes after it grew.
    const fs::path part = folder / "audio.ogg.part";
    const auto size = [&part] {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(part, error);
        return error ? 0 : bytes;
    };
    std::uintmax_t grown = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(within(4s, [&] { return size() > grown; })) << "the audio part keeps growing";
        grown = size();
        const JobReport report = other->coordinator().recoverRecordings();
        EXPECT_TRUE(report.finished.empty());
        EXPECT_FALSE(Archive::readManifest(folder).audio);
    }
    ASSERT_TRUE(within(20s, [&] { return !recording->running(); }));
    EXPECT_TRUE(other->coordinator().recoverRecordings().finished.empty());
    ASSERT_EQ(manifests().size(), 1u);
    const Manifest manifest = Archive::readManifest(folder);
    ASSERT_TRUE(manifest.audio);
    std::uint64_t startTook = 0;
    std::ifstream(startTookFile(app())) >> startTook;
    EXPECT_GE(manifest.durationMs, 5000u - 300);
    EXPECT_LE(manifest.durationMs, 5000u + 300 + startTook);
}

// Flips a window between a dark and a light colour every half second, from
// its own connection and thread, as another program would paint it, and
// keeps when each flip reached the X server: sent after the first host time,
// handled before the second.
class WindowFlips {
public:
    static constexpr std::uint32_t dark = 0x1E3C78;
    static constexpr std::uint32_t light = 0xF0F0F0;
    struct Flip {
        std::int64_t sent, handled;
        bool light;
    };

    WindowFlips(const std::string& display, xcb_window_t window)
        : connection_(xcb_connect(display.c_str(), nullptr)), window_(window) {
        paint(false);
        flipper_ = std::jthread([this](std::stop_token stop) {
            std::int64_t next = hostNanos() + 250'000'000;
            for (bool lit = true; !stop.stop_requested(); lit = !lit) {
                while (hostNanos() < next && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
                const std::int64_t sent = hostNanos();
                paint(lit);
                const std::int64_t handled = hostNanos();
                std::lock_guard lock(mutex_);
                flips_.push_back({sent, handled, lit});
                next += 500'000'000;
            }
        });
    }
    ~WindowFlips() {
        flipper_.request_stop();
        flipper_.join();
        xcb_disconnect(connection_);
    }
    WindowFlips(const WindowFlips&) = delete;
    WindowFlips& operator=(const WindowFlips&) = delete;

    std::vector<Flip> flips() {
        std::lock_guard lock(mutex_);
        return flips_;
    }

private:
    // Returns once the server has handled the repaint.
    void paint(bool lit) {
        const std::uint32_t rgb = lit ? light : dark;
        xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    std::mutex mutex_;
    std::vector<Flip> flips_;
    std::jthread flipper_;
};

constexpr double frameSeconds = 1.0 / 15;

// The video-range luma of an sRGB colour, as the movie's pictures carry it.
double lumaOf(std::uint32_t rgb) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255;
}
constexpr float beepAmplitude = 0.3f;
// The computer's sound and the microphone beep at pitches of their own,
// each at least 400 Hz from the other's, a quarter second apart.
const test::BeepPitches soundPitches{1000, 1800, 2600, 3400};
const test::BeepPitches microphonePitches{1400, 2200, 3000, 3800};

// The beeps played between `from` and `until` (host times), each where it
// belongs in the movie, which began at host time `start`, and the first
// found within a frame of it, with the pitch played; "" when each is.
std::string misplacedBeeps(const std::vector<std::pair<std::int64_t, std::size_t>>& played,
                           const std::vector<test::Beep>& found, std::int64_t start) {
    std::string out;
    for (const auto& [host, pitch] : played) {
        const double due = double(host - start) / 1e9;
        const auto nearest = std::min_element(found.begin(), found.end(), [&](const test::Beep& a, const test::Beep& b) {
            return std::abs(a.at - due) < std::abs(b.at - due);
        });
        if (nearest != found.end() && nearest->pitch == pitch && std::abs(nearest->at - due) <= frameSeconds) continue;
        out += " due at " + std::to_string(due) + " s (pitch " + std::to_string(pitch) + ")";
        if (nearest != found.end()) {
            out += ", nearest at " + std::to_string(nearest->at) + " (pitch " + std::to_string(nearest->pitch) + ")";
        }
        out += ";";
    }
    return out;
}

// How much later than played the beeps played between `from` and `until`
// stand in the movie, which began at host time `start`: the median, in
// seconds, over each beep found within half a period of its place.
std::optional<double> lateness(const std::vector<std::pair<std::int64_t, std::size_t>>& played,
                               const std::vector<test::Beep>& found, std::int64_t start) {
    std::vector<double> late;
    for (const auto& [host, pitch] : played) {
        const double due = double(host - start) / 1e9;
        for (const test::Beep& beep : found) {
            if (beep.pitch == pitch && std::abs(beep.at - due) < test::beepPeriod / 2) late.push_back(beep.at - due);
        }
    }
    if (late.empty()) return std::nullopt;
    std::nth_element(late.begin(), late.begin() + std::ptrdiff_t(late.size() / 2), late.end());
    return late[late.size() / 2];
}

void RecorderOnDevices::recordInSync(const SyncCase& row) {
    daemon.pactl({"set-default-source", row.hearing ? "heard" : "mic"});
    const double seconds = row.recordFor + 60;  // beyond the wait for steady trains
    test::PlayedBeeps sound(daemon.server(), "nullsink", soundPitches, beepAmplitude, seconds, 0);
    test::PlayedBeeps microphone(daemon.server(), "beepmic", microphonePitches, beepAmplitude, seconds, 0.25);
    WindowFlips flips(display, window->id());
    ASSERT_TRUE(within(30s, [&] { return sound.steady() && microphone.steady(); }))
        << "the beeps never played steadily";

    const auto suspend = [&](bool suspended) {
        daemon.pactl({"suspend-source", "heard", suspended ? "1" : "0"});
        return hostNanos();
    };
    auto recorder = live();
    const std::int64_t clicked = hostNanos();
    ASSERT_TRUE(recorder->start(RecordingMode::window));
    const std::int64_t started = hostNanos();
    std::int64_t suspendedAt = 0;
    std::int64_t resumedAt = 0;
    const auto recorded = [](double at) { return std::chrono::milliseconds(std::int64_t(at * 1000)); };
    const auto nanos = [](double length) { return std::int64_t(length * 1e9); };
    if (row.suspendedFrom > 0) {
        ASSERT_TRUE(recorder->record(recorded(row.suspendedFrom)));
        // Once resumed, a source fed by a monitor first hands over the last
        // sound it held when it was suspended, a tenth of a second or so,
        // dated as just captured: the rest of a beep the suspension cut would
        // come out after the stall. So the microphone's train falls quiet,
        // and the suspension comes once it was quiet a while, before it ends.
        const std::optional<test::PlayedBeeps::Quiet> quiet = microphone.leaveOut(2.5);
        ASSERT_TRUE(quiet) << "the microphone's beeps ran out";
        ASSERT_TRUE(within(5s, [&] { return hostNanos() >= quiet->from + nanos(0.3); }));
        suspendedAt = suspend(true);
        ASSERT_LT(suspendedAt, quiet->until) << "the microphone was suspended after its quiet";
        // The stall and the recording after it count from the suspension.
        ASSERT_TRUE(within(recorded(row.suspendedFor) + 10s,
                           [&] { return hostNanos() >= suspendedAt + nanos(row.suspendedFor); }));
        resumedAt = suspend(false);
        const double after = row.recordFor - row.suspendedFrom - row.suspendedFor;
        ASSERT_TRUE(within(recorded(after) + 10s, [&] { return hostNanos() >= resumedAt + nanos(after); }));
    }
    std::int64_t changedAt = 0;
    if (row.changedAt > 0) {
        ASSERT_TRUE(recorder->record(recorded(row.changedAt)));
        daemon.pactl({"set-default-source", "realmic"});
        daemon.pactl({"set-default-source", "heard"});
        changedAt = hostNanos();
    }
    ASSERT_TRUE(recorder->record(recorded(row.recordFor)));
    const std::int64_t stopping = hostNanos();
    ASSERT_TRUE(recorder->stop());

    const auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].finished.begin()->second.isStored());
    const LocalRecording& recording = stored(reports[0]);
    const test::MovieSound heard = test::movieSound(recording.dir / "video.mov");
    ASSERT_EQ(heard.error, "");
    ASSERT_EQ(heard.sampleRate, test::beepRate);
    const test::ProbedMovie movie = test::probeMovie(recording.dir / "video.mov");
    ASSERT_EQ(movie.error, "");
    const auto* video = streamOf(movie, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    ASSERT_EQ(video->pts.size(), video->centreLuma.size()) << "a picture did not decode";

    // Where the movie began on the host clock, by the beeps of the computer's sound.
    const std::vector<test::Beep> soundFound = test::beepsIn(heard.samples, soundPitches, beepAmplitude);
    const auto soundPlayed = sound.played(clicked - 10'000'000'000, stopping);
    ASSERT_FALSE(soundFound.empty()) << "no beep of the computer's sound in the movie";
    // The start each found beep and the played beep of its pitch nearest the movie's start would give.
    std::vector<std::int64_t> candidates;
    for (const test::Beep& beep : soundFound) {
        std::int64_t best = 0;
        double nearest = 1e9;
        for (const auto& [host, pitch] : soundPlayed) {
            const double off = std::abs(double(host - std::int64_t(beep.at * 1e9) - clicked) / 1e9);
            if (pitch == beep.pitch && off < nearest) {
                nearest = off;
                best = host - std::int64_t(beep.at * 1e9);
            }
        }
        candidates.push_back(best);
    }
    std::nth_element(candidates.begin(), candidates.begin() + std::ptrdiff_t(candidates.size() / 2), candidates.end());
    const std::int64_t start = candidates[candidates.size() / 2];
    // The movie begins at the Record click: within the start, within a frame.
    EXPECT_GE(double(start - clicked) / 1e9, -frameSeconds);
    EXPECT_LE(double(start - started) / 1e9, frameSeconds);

    // Every beep of the computer's sound from the start to the stop; a
    // beep cut by either end is not looked for. A sink's monitor hands over
    // its first sound when the sink next renders after the stream joined,
    // which the tests' null sinks do up to their latency later, later still
    // on a busy machine: each stream's beeps are looked for from the first
    // one found, which comes within two seconds of the start.
    const std::int64_t end = start + std::int64_t(double(heard.samples.size()) / test::beepRate * 1e9);
    const std::int64_t margin = 300'000'000;
    const auto heardFrom = [&](const std::vector<test::Beep>& found) {
        EXPECT_LT(found.front().at, 2.0) << "the first beep found";
        return std::max(start + margin, start + std::int64_t((found.front().at - frameSeconds) * 1e9));
    };
    // A change of device makes the capture anew once the change settled,
    // and the sound of the making is left out (on two loaded cores, most of
    // a second): the beeps played then are not looked for.
    const std::int64_t settled = changedAt + 1'500'000'000;
    const auto besideTheChange = [&](std::vector<std::pair<std::int64_t, std::size_t>> played) {
        if (changedAt > 0) {
            std::erase_if(played,
                          [&](const auto& beep) { return beep.first > changedAt - margin && beep.first < settled; });
        }
        return played;
    };
    EXPECT_EQ(misplacedBeeps(besideTheChange(sound.played(heardFrom(soundFound), end - margin)), soundFound, start),
              "");
    EXPECT_LT(double(stopping - start) / 1e9 - soundFound.back().at, test::beepPeriod + frameSeconds)
        << "the last beep found";
    if (row.hearing) {
        const std::vector<test::Beep> microphoneFound =
            test::beepsIn(heard.samples, microphonePitches, beepAmplitude);
        ASSERT_FALSE(microphoneFound.empty()) << "no beep of the microphone in the movie";
        const std::int64_t microphoneFrom = heardFrom(microphoneFound);
        if (row.suspendedFrom > 0) {
            EXPECT_EQ(misplacedBeeps(microphone.played(microphoneFrom, suspendedAt - margin), microphoneFound, start), "")
                << "before the stall";
            EXPECT_EQ(misplacedBeeps(microphone.played(resumedAt + margin, end - margin), microphoneFound, start), "")
                << "after the stall";
            const std::size_t whileSuspended = std::size_t(std::count_if(
                microphoneFound.begin(), microphoneFound.end(), [&](const test::Beep& beep) {
                    const std::int64_t at = start + std::int64_t(beep.at * 1e9);
                    return at > suspendedAt + margin && at < resumedAt - margin;
                }));
            EXPECT_EQ(whileSuspended, 0u) << "beeps the microphone heard while suspended";
        } else {
            EXPECT_EQ(misplacedBeeps(besideTheChange(microphone.played(microphoneFrom, end - margin)),
                                     microphoneFound, start),
                      "");
        }
        if (changedAt > 0) {
            // The capture is made anew once the change has settled, and its
            // microphone stands where the one before stood against the
            // computer's sound.
            const std::optional<double> before =
                lateness(microphone.played(microphoneFrom, changedAt - margin), microphoneFound, start);
            const std::optional<double> after =
                lateness(microphone.played(settled, end - margin), microphoneFound, start);
            const std::optional<double> soundBefore =
                lateness(sound.played(heardFrom(soundFound), changedAt - margin), soundFound, start);
            const std::optional<double> soundAfter =
                lateness(sound.played(settled, end - margin), soundFound, start);
            ASSERT_TRUE(before && after && soundBefore && soundAfter) << "beeps on either side of the change";
            EXPECT_NEAR(*after - *soundAfter, *before - *soundBefore, 0.02)
                << "the microphone against the computer's sound, after the change and before; "
                << *before << " " << *after << " " << *soundBefore << " " << *soundAfter;
        }
    }

    // The pictures in the order shown (the movie has no reordered
    // pictures), at seconds into the movie. A flip shows from the grid time
    // of the first capture due after it, within a frame of it; that grid
    // time lies within half a frame of the capture's due time, and before
    // the flip by the capture's lateness at most, up to a frame. The flips
    // stand in the movie by its start as the beeps tell it, which the
    // server's timing and the beeps' onsets put some ten milliseconds from
    // the movie's own, now and then twenty: that much more is allowed on
    // either side.
    constexpr double startTold = 0.025;
    constexpr double reach = frameSeconds * 3 / 2 + startTold;
    const double middle = (lumaOf(WindowFlips::dark) + lumaOf(WindowFlips::light)) / 2.0;
    std::string misplaced;
    std::string judged;
    std::size_t checked = 0;
    // The movie's first picture shows from its start, wherever it was
    // captured: the flips before the second are not judged, nor those the
    // last picture came too soon after to show.
    ASSERT_GE(video->pts.size(), 2u);
    const double second = video->seconds(video->pts[1]);
    const double last = video->seconds(video->pts.back());
    for (const WindowFlips::Flip& flip : flips.flips()) {
        const double from = double(flip.sent - start) / 1e9;
        const double until = double(flip.handled - start) / 1e9;
        if (from < second || until + reach > last) continue;
        // The first picture of the flip's colour from two frames before it on.
        std::optional<double> shown;
        // Whether a picture came at every grid time from before the flip to
        // its showing: a capture held up past a grid time (a busy machine)
        // shows the flip where it came, and a flip undone before the
        // captures came back is never shown. Judged are the flips the
        // captures kept up with.
        bool keptUp = true;
        for (std::size_t i = 1; i < video->pts.size() && !shown; ++i) {
            const double at = video->seconds(video->pts[i]);
            if (at <= from - 2 * frameSeconds) continue;
            const double before = video->seconds(video->pts[i - 1]);
            keptUp = keptUp && (before >= until + reach || at - before <= frameSeconds * 3 / 2);
            if ((video->centreLuma[i] > middle) == flip.light) shown = at;
        }
        if (!keptUp) continue;
        ++checked;
        if (shown) judged += " " + std::to_string(int(std::lround((*shown - from) * 1000)));
        if (!shown || *shown < from - reach || *shown > until + reach) {
            misplaced += " flipped at " + std::to_string(from) + "-" + std::to_string(until) + " s, shown " +
                         (shown ? "at " + std::to_string(*shown) + " s" : std::string("nowhere near")) +
                         "; pictures (s, luma):";
            for (std::size_t i = 0; i < video->pts.size(); ++i) {
                const double at = video->seconds(video->pts[i]);
                if (at < from - 0.3 || at > until + 0.3) continue;
                misplaced += " " + std::to_string(at) + " " + std::to_string(video->centreLuma[i]);
            }
            misplaced += ";";
        }
    }
    EXPECT_GE(checked, std::size_t(row.recordFor / 2)) << "flips judged";
    // On a failure, whether the flips were all late alike, and how the
    // movie's start by the beeps stood against the Record click.
    EXPECT_EQ(misplaced, "") << "each flip judged shown so many ms after it was sent:" << judged
                             << "; the start by the beeps " << double(start - clicked) / 1e6
                             << " ms after the click, which returned " << double(started - clicked) / 1e6
                             << " ms after it";
}


// A window recording with beeps played on the computer and, a quarter
// second after each, beeps the microphone hears, while the window flips
// between two colours every half second; the microphone is suspended for a
// while, delivers two seconds at a time, or is changed for another and back
// at once. In the movie, each beep of both streams stands where it was
// played, within a frame, from the start to the end, those the microphone
// heard while suspended left out, and after a change the microphone stands
// against the computer's sound where it stood before, within 20 ms; the movie began
// at the Record click; and the picture flips where the window did: from the
// grid time of the first capture due after the flip, within a frame of it.
TEST_F(RecorderOnDevices, TheMovieKeepsTheBeepsAndThePictureWhereTheyWerePlayed) {
    daemon.pactl({"load-module", "module-null-sink", "sink_name=beepmic"});
    daemon.pactl({"load-module", "module-remap-source", "source_name=heard", "master=beepmic.monitor"});
    // One recording a row, one after the other: side by side on a busy
    // machine, two movies' encoders would starve each other's captures.
    const SyncCase rows[] = {{"a 0.6-s stall", true, 3, 0.6, 7},
                             {"a 4-s stall", true, 3, 4, 10},
                             {"a microphone that delivers every 2 s", false, 0, 0, 7},
                             {"a microphone changed and changed back at once", true, 0, 0, 9, 3}};
    for (const SyncCase& row : rows) {
        SCOPED_TRACE(row.name);
        recordInSync(row);
    }
}

}  // namespace
}  // namespace ruvel

// The tests, or with --record-child the child that records for them.
int main(int argc, char** argv) {
    if (argc == 9 && argv[1] == ruvel::childFlag) {
        const auto mode = ruvel::recordingModeTable.fromRaw(argv[7]);
        if (!mode) return 2;
        return ruvel::recordChild(argv[2], argv[3], argv[4], argv[5], argv[6], *mode, std::atoi(argv[8]));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
