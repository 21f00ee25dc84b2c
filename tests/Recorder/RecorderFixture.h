#pragma once
// A recorder under the manual executor, whose fake clock is also the
// recorder's and the lane's wall clock: the real coordinator and store over a
// temporary archive, the scripted audio devices, and the reports and
// notifications it hands out kept in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Jobs/SyncCoordinator.h"
#include "Record/CaptureError.h"
#include "Recorder/Recorder.h"
#include "Support/FakeAudioDevices.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/RecordingMovieSink.h"
#include "Support/ScriptedScreen.h"
#include "Support/TempDir.h"

namespace ruvel::test {

inline constexpr double captureRate = 48000;
// The length of a chunk the tests' captures hand over, 480 samples.
inline constexpr std::uint64_t chunkNanos = 10'000'000;

// 10 ms of a microphone tone at `frequency`, the `index`-th of its capture.
inline CapturedAudio chunk(std::size_t index, double frequency = 440, float amplitude = 0.3f) {
    CapturedAudio out{index * chunkNanos, {{1, {}}}};
    for (std::size_t i = 0; i < 480; ++i) {
        const double t = double(index * 480 + i) / captureRate;
        out.buffers[0].samples.push_back(amplitude * float(std::sin(2 * std::numbers::pi * frequency * t)));
    }
    return out;
}

namespace {

// The application's handlers: they keep what they are handed, in order.
Task<void> keep(std::vector<NotificationKind>* into, NotificationKind kind) {
    into->push_back(std::move(kind));
    co_return;
}
Task<void> keep(std::vector<JobReport>* into, JobReport report) {
    into->push_back(std::move(report));
    co_return;
}

}  // namespace

class RecorderFixture : public ::testing::Test {
protected:
    // 2024-05-01T08:00:00Z on the executor's fake clock.
    static constexpr std::int64_t startSeconds = 1714550400;

    TempDir temp;
    LogCapture log;
    // The devices outlive what the recorder leaves on the executor.
    std::shared_ptr<FakeAudioDevices> audio = std::make_shared<FakeAudioDevices>();
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::shared_ptr<ScriptedSource> screen = std::make_shared<ScriptedSource>();
    // What reached the movie; read once the recording is saved.
    MovieSinkLog movie;
    // The error making the movie fails with, when set.
    std::optional<CaptureError> movieFailure;
    ManualExecutor executor;
    std::vector<JobReport> reports;
    std::vector<NotificationKind> notifications;
    bool legacyAgent = false;
    // What the lane reads as the archive's free space, and how often it did.
    std::optional<std::uint64_t> freeBytes;
    std::atomic<int> freeBytesReads = 0;
    std::shared_ptr<SyncCoordinator> coordinator;
    std::shared_ptr<Recorder> recorder;

    void SetUp() override {
        coordinator = std::make_shared<SyncCoordinator>(config(), dependencies());
        recorder = makeRecorder(coordinator);
    }

    WallClock clock() {
        return WallClock([this] { return Timestamp(startSeconds, 0) + Duration::nanoseconds(executor.now().count()); });
    }
    Config config() const {
        Config config = Config::defaults(temp / "home", temp / "app");
        config.paths.archive = temp / "home" / "Plaud";
        return config;
    }
    SyncCoordinator::Dependencies dependencies() {
        SyncCoordinator::Dependencies deps;
        deps.trash = Trash([](const std::filesystem::path&) {});
        deps.sleeper = Sleeper::none();
        deps.clock = clock();
        deps.timeZone = TimeZone::utc();
        deps.legacyAgentPresent = [this] { return legacyAgent; };
        deps.freeBytes = [this](const std::filesystem::path&) {
            const std::optional<std::uint64_t> read = freeBytes;
            ++freeBytesReads;  // after the read: a test that sees the count may change the value
            return read;
        };
        return deps;
    }
    std::shared_ptr<Recorder> makeRecorder(std::shared_ptr<SyncCoordinator> lane) {
        auto made = Recorder::create(
            executor, std::move(lane), clock(), [this](NotificationKind kind) { return keep(&notifications, kind); },
            RecorderDevices{audio, picker, screen, [this](const std::filesystem::path& file, VideoFrameSize size) {
                                if (movieFailure) throw *movieFailure;
                                // The store keeps a movie only when its file is there.
                                std::ofstream{file};
                                return recordingMovieSink(movie)(file, size);
                            }});
        made->onFinished = [this](JobReport report) { return keep(&reports, std::move(report)); };
        return made;
    }

    // Runs a task of the recorder to its end.
    void complete(Task<void> task) {
        const TaskHandle<void> handle = spawn(executor, std::move(task));
        ASSERT_TRUE(executor.runUntil([&] { return handle.isDone(); }));
    }
    // Starts a recording and lets its start end.
    void startRecording(RecordingMode mode = RecordingMode::audioOnly) {
        complete(recorder->start(mode));
        awaitWatcher();
    }
    // An active recording's watcher is made on a worker: changes reach it once it runs.
    void awaitWatcher() {
        if (!recorder->session().get().isActive()) return;
        ASSERT_TRUE(executor.runUntil([&] { return audio->watching() == 1; }));
    }
    // Starts a recording of a 640×360 window the user picks.
    void startWindowRecording() {
        const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::window));
        ASSERT_TRUE(executor.runUntil([&] { return recorder->picking().get(); }));
        ASSERT_TRUE(picker->answer(window()));
        ASSERT_TRUE(executor.runUntil([&] { return starting.isDone(); }));
        // How the screen's start went is learned apart from the start.
        executor.runPending();
        awaitWatcher();
    }
    static ContentFilter window() { return ContentFilter{ContentFilter::Kind::window, 640, 360, nullptr}; }

    // Sends `count` chunks of a tone into the capture made `capture`-th, from chunk `first` on.
    void send(std::size_t capture, std::size_t first, std::size_t count, double frequency = 440,
              float amplitude = 0.3f) {
        const auto made = audio->captures();
        ASSERT_LT(capture, made.size());
        for (std::size_t i = first; i < first + count; ++i) made[capture].chunks->send(chunk(i, frequency, amplitude));
    }

    // Waits until the capture made `count`-th in all is attached: a resume
    // or a device change makes it on a worker.
    void awaitCaptures(std::size_t count) {
        ASSERT_TRUE(executor.runUntil([&] { return capturesAttached() == count; }));
    }
    std::size_t capturesAttached() const {
        const auto lines = log.lines("record");
        return std::size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(": capturing (") != std::string::npos || line.ends_with(": capturing again") ||
                   line.ends_with(": capture made anew");
        }));
    }

    std::filesystem::path archive() const { return config().paths.archive; }
    // The recording folders in the archive, by path.
    std::vector<std::filesystem::path> folders() const {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(archive())) return found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(archive())) {
            if (entry.is_regular_file() && entry.path().filename() == ".manifest.json") {
                found.push_back(entry.path().parent_path());
            }
        }
        return found;
    }
    bool idle() const {
        return std::holds_alternative<RecordingSession::Idle>(recorder->session().get().state) && !recorder->isBusy();
    }
};

}  // namespace ruvel::test
