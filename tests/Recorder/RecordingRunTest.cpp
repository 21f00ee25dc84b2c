/*
 * Drives a recorder through start, pause, resume, device change and stop against fake audio
 * devices, then checks its session state, its log, its finished reports and the decoded audio
 * file. Time is an executor clock that the tests move by hand, and work already under way is
 * waited for with `runUntil`, so each step first waits for what it depends on and only then
 * advances. Sound goes in as numbered 10 ms chunks addressed to a capture by its index. Tests of
 * order give stretches of sound different tones, 440 and 1000 Hz, and look for those tones at the
 * expected places in the stored file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Audio/IndependentOpusReader.h"
#include "Support/Goertzel.h"
#include "Recorder/RecorderFixture.h"
#include "Support/FileSizeLimit.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

// The assertions inside the void helpers leave only the helper when they fail: the test that
// called it records the failure and still runs on.
class RecordingRun : public test::RecorderFixture {
protected:
    // Lets the default devices change and waits until the watch has started
    // its debounce, which then waits on the executor's clock.
    void changeDefaults() {
        // Counted before the change, so that waits already pending cannot pass for the new
        // debounce. Advancing the clock before the debounce waits on it would leave its full time
        // still to run.
        const std::size_t waiting = executor.delayedCount();
        audio->changeDefaults();
        ASSERT_TRUE(executor.runUntil([&] { return executor.delayedCount() > waiting; }));
    }
    // Only the end of a line is compared, so a test need not know what the line begins with.
    bool logged(const std::string& ending) const {
        const auto lines = log.lines("record");
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(ending); });
    }
    // What the one stored recording's audio file holds, past the encoder's pre-skip.
    std::vector<float> storedAudio() const {
        // Yields an empty vector after a failed expectation rather than reading a report that is
        // not there. Callers therefore assert the length before they cut spans out of the result.
        EXPECT_EQ(reports.size(), 1u);
        if (reports.size() != 1) return {};
        const auto& stored = std::get<LocalRecording>(reports[0].finished.begin()->second.value);
        const test::DecodedOpus decoded = test::decodeWithFFmpeg(stored.dir / "audio.ogg");
        EXPECT_EQ(decoded.error, "");
        // With fewer samples than the pre-skip, the begin iterator below would lie past the end.
        if (decoded.samples.size() < std::size_t(decoded.preSkip)) return {};
        return {decoded.samples.begin() + decoded.preSkip, decoded.samples.end()};
    }
    // Moves the clock on until the level shows what the capture delivered.
    void awaitLevel() {
        // The level follows a tick on the executor's clock, so the clock has to move with each
        // poll. The chunks sent before must be loud enough to read above zero.
        ASSERT_TRUE(executor.runUntil([&] {
            executor.advance(100ms);
            return recorder->level().get() > 0;
        }));
    }
};

TEST_F(RecordingRun, ABurstOfDeviceChangesRemakesTheCaptureOnce) {
    startRecording();
    changeDefaults();
    executor.advance(100ms);
    changeDefaults();
    executor.advance(100ms);
    changeDefaults();
    // Now 499 ms after the first change but 299 ms after the last. A wait counted from the first
    // or the second change would have run out by now, so a single capture shows that each change
    // starts the 300 ms again.
    executor.advance(299ms);
    EXPECT_EQ(audio->captures().size(), 1u);
    executor.advance(1ms);
    awaitCaptures(2);
    ASSERT_EQ(audio->captures().size(), 2u);
    ASSERT_TRUE(executor.runUntil([&] { return bool(*audio->captures()[0].stopped); }));
    EXPECT_FALSE(*audio->captures()[1].stopped);
    EXPECT_TRUE(logged(": capture made anew"));
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Recording>(recorder->session().get().state));
    // Leaves time for a leftover wait of the earlier changes to make a third capture, if one were
    // still running.
    executor.advance(2s);
    EXPECT_EQ(audio->captures().size(), 2u);
}

TEST_F(RecordingRun, ADeviceChangeWhilePausedRemakesNothing) {
    startRecording();
    recorder->pause();
    changeDefaults();
    // The debounce did begin, as the helper waited for it; one second takes the clock well past
    // its 300 ms.
    executor.advance(1s);
    EXPECT_EQ(audio->captures().size(), 1u);
    EXPECT_FALSE(logged(": capture made anew"));
}

TEST_F(RecordingRun, ACaptureThatCannotBeRemadeStopsTheRecording) {
    startRecording();
    send(0, 0, 250);
    // Set only after the start, whose own capture would otherwise be the one to fail.
    audio->failNextCapture = CaptureError::noTap();
    changeDefaults();
    executor.advance(300ms);
    // No stop is asked for here: the recording has to end by itself.
    ASSERT_TRUE(executor.runUntil([&] { return idle(); }));
    EXPECT_TRUE(logged(": cannot capture again (the process tap was not made)"));
    EXPECT_TRUE(logged(": recording ended (deviceLost)"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].finished.begin()->second.isStored());
}

TEST_F(RecordingRun, ChunksReachTheFileInCaptureOrderHoweverQuicklyThePauseComes) {
    startRecording();
    send(0, 0, 120, 440);
    recorder->pause();
    recorder->resume();
    awaitCaptures(2);
    send(1, 120, 120, 1000);
    recorder->pause();
    ASSERT_EQ(audio->captures().size(), 2u);
    complete(recorder->stop(RecordingEnd::stop));

    const std::vector<float> heard = storedAudio();
    ASSERT_GE(heard.size(), 240u * 480);
    // Each part is 120 chunks of 480 samples, 57600 in all. The spans cover samples 4800 to 52800
    // and 62400 to 110400, which leaves 100 ms at either side of the seam out of the measurement.
    const std::span<const float> first = std::span(heard).subspan(4800, 48000);
    const std::span<const float> second = std::span(heard).subspan(120 * 480 + 4800, 48000);
    EXPECT_GT(test::decibelsAbove(first, 440, 1000, 48000), 20);
    EXPECT_GT(test::decibelsAbove(second, 1000, 440, 48000), 20);
}

// A capture may wait seconds for its microphone's last delivery as it stops:
// the pause and the save go on meanwhile, and that delivery is kept, before
// what the next capture brings.
TEST_F(RecordingRun, ACaptureThatTakesItsTimeToStopHoldsNeitherTheWindowNorItsLastSound) {
    startRecording();
    send(0, 0, 100, 440);
    // Held before the pause, so that the pause meets a capture that does not finish stopping and
    // the chunks sent after it still count as that capture's.
    audio->holdStops();
    recorder->pause();
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Paused>(recorder->session().get().state));
    EXPECT_FALSE(*audio->captures()[0].stopped);
    send(0, 100, 100, 1000);
    audio->releaseStops();
    ASSERT_TRUE(executor.runUntil([&] { return bool(*audio->captures()[0].stopped); }));

    recorder->resume();
    awaitCaptures(2);
    send(1, 200, 100, 440);
    audio->holdStops();
    // Spawned rather than completed, because the stop cannot finish until the held capture is
    // released further down.
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::stop));
    executor.runPending();
    EXPECT_FALSE(stopping.isDone());
    EXPECT_FALSE(*audio->captures()[1].stopped);
    send(1, 300, 100, 1000);
    audio->releaseStops();
    ASSERT_TRUE(executor.runUntil([&] { return stopping.isDone(); }));

    const std::vector<float> heard = storedAudio();
    ASSERT_GE(heard.size(), 4u * 48000);
    for (std::size_t second = 0; second < 4; ++second) {
        // Seconds 0 and 2 were sent at 440 Hz, 1 and 3 at 1000 Hz, and `1440 - tone` gives the
        // other of the two. Only the middle half of each second is measured, so a small shift at a
        // seam does not matter.
        const double tone = second % 2 == 0 ? 440 : 1000;
        const std::span<const float> middle = std::span(heard).subspan(second * 48000 + 12000, 24000);
        EXPECT_GT(test::decibelsAbove(middle, tone, 1440 - tone, 48000), 20) << "second " << second;
    }
}

// On a slow sound server a capture takes up to its start bound to make: the
// window goes on meanwhile, and a stop asked then ends the recording once it
// has begun.
TEST_F(RecordingRun, ACaptureMadeOnASlowServerHoldsNeitherTheWindowNorAStopOfTheStart) {
    audio->holdMakes();
    const TaskHandle<void> starting = spawn(executor, recorder->start(RecordingMode::audioOnly));
    // Makes sure the start has reached the making of its capture before the stop is asked.
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
    EXPECT_TRUE(recorder->isStarting().get());
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::quit));
    executor.runPending();
    EXPECT_FALSE(stopping.isDone());
    audio->releaseMakes();
    ASSERT_TRUE(executor.runUntil([&] { return starting.isDone() && stopping.isDone(); }));
    EXPECT_TRUE(idle());
    ASSERT_EQ(audio->captures().size(), 1u);
    EXPECT_TRUE(*audio->captures()[0].stopped);
    EXPECT_EQ(reports.size(), 1u);
}

// A resume's capture is made on a worker: a pause, another resume or a stop
// asked meanwhile takes effect in order, and a capture no longer wanted once
// made is stopped and brings nothing.
TEST_F(RecordingRun, ACaptureMadeOnASlowServerKeepsWhatIsAskedMeanwhileInOrder) {
    startRecording();
    send(0, 0, 100, 440);
    recorder->pause();
    audio->holdMakes();
    recorder->resume();
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Recording>(recorder->session().get().state));
    recorder->pause();
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Paused>(recorder->session().get().state));
    recorder->resume();
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 2; }));
    audio->releaseMakes();
    awaitCaptures(2);
    // The first resume's capture, made too late, is stopped; the second runs.
    ASSERT_TRUE(executor.runUntil([&] {
        // Index 0 is the capture from the start, 1 and 2 come from the two resumes. Both makes are
        // released together and may finish in either order, so the test waits until exactly one is
        // stopped and reads from that which one runs.
        const auto made = audio->captures();
        return made.size() == 3 && *made[1].stopped != *made[2].stopped;
    }));
    const std::size_t running = *audio->captures()[1].stopped ? 2 : 1;
    send(running, 100, 100, 1000);
    // `3 - running` turns 1 into 2 and 2 into 1.
    send(3 - running, 100, 100, 440);  // what the unwanted one still had brings nothing

    // A stop while the next capture is made ends the recording without it.
    recorder->pause();
    audio->holdMakes();
    recorder->resume();
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::stop));
    ASSERT_TRUE(executor.runUntil([&] { return stopping.isDone(); }));
    // Still held, so the stop finished without waiting for this capture.
    EXPECT_EQ(audio->heldMakes(), 1);
    audio->releaseMakes();
    ASSERT_TRUE(executor.runUntil([&] {
        const auto made = audio->captures();
        return made.size() == 4 && *made[3].stopped;
    }));

    const std::vector<float> heard = storedAudio();
    ASSERT_GE(heard.size(), 2u * 48000);
    // Two seconds were wanted, with 200 ms allowed on top. Had the unwanted capture's 100 chunks
    // been kept as well, the file would hold about three.
    EXPECT_LT(heard.size(), 2u * 48000 + 9600);
    for (std::size_t second = 0; second < 2; ++second) {
        const double tone = second == 0 ? 440 : 1000;
        const std::span<const float> middle = std::span(heard).subspan(second * 48000 + 12000, 24000);
        EXPECT_GT(test::decibelsAbove(middle, tone, 1440 - tone, 48000), 20) << "second " << second;
    }
}

TEST_F(RecordingRun, TheLevelReadsZeroWhilePausedAndDuringTheSave) {
    startRecording();
    send(0, 0, 50, 440, 0.5f);
    // The level must be above zero first, or the fall to zero would be no change to observe.
    awaitLevel();
    std::vector<float> levels;
    const Observation watching = recorder->level().subscribe([&](const float& now) { levels.push_back(now); });
    send(0, 50, 50, 440, 0.5f);
    recorder->pause();
    executor.advance(1s);  // the tick takes what the capture still delivered
    // Exactly one value: the chunks sent just before the pause must not raise the level again
    // after it fell.
    EXPECT_EQ(levels, std::vector<float>{0});

    recorder->resume();
    awaitCaptures(2);
    send(1, 100, 150, 440, 0.5f);
    awaitLevel();
    // Drops the readings since the resume, so that only what the stop causes is compared.
    levels.clear();
    send(1, 250, 50, 440, 0.5f);
    complete(recorder->stop(RecordingEnd::stop));
    EXPECT_EQ(levels, std::vector<float>{0});
}

TEST_F(RecordingRun, ASaveWhilePausedStopsNoCaptureAndKeepsWhatWasRecorded) {
    startRecording();
    send(0, 0, 250);
    recorder->pause();
    complete(recorder->stop(RecordingEnd::stop));
    EXPECT_EQ(audio->captures().size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    const auto& stored = std::get<LocalRecording>(reports[0].finished.begin()->second.value);
    // 250 chunks of 10 ms make 2500 ms.
    EXPECT_NEAR(double(stored.manifest.durationMs), 2500, 25);
}

TEST_F(RecordingRun, TheSaveEndsTheCaptureStoresResetsAndThenReports) {
    startRecording();
    send(0, 0, 250, 440, 0.5f);
    awaitLevel();
    const auto capture = audio->captures()[0];
    const std::string id = *coordinator->recordingsInProgress().begin();
    std::vector<std::string> steps;
    // What the store holds for the recording: whether its manifest has audio yet.
    const auto stored = [&] {
        // Scans the archive anew at each call, so it tells what is on disk at the moment a step is
        // noted.
        const auto scan = Archive(archive(), TimeZone::utc()).scan();
        const auto found = scan.recordings.find(id);
        return found != scan.recordings.end() && found->second.manifest.audio.has_value();
    };
    // Each observer adds a suffix for what already holds when it is called, so the list below
    // fixes the order across parts. "level 0.000000" and "saving" without ", capture stopped" mean
    // that both come before the capture has stopped.
    const Observation levels = recorder->level().subscribe([&](const float& now) {
        steps.push_back("level " + std::to_string(now) + (*capture.stopped ? ", capture stopped" : ""));
    });
    const Observation texts = recorder->text().subscribe([&](const std::optional<RecordingText>& now) {
        if (!now) {
            steps.push_back("texts cleared");
        } else if (now->saving) {
            steps.push_back(std::string("saving") + (*capture.stopped ? ", capture stopped" : ""));
        }
    });
    const Observation sessions = recorder->session().subscribe([&](const RecordingSession& now) {
        if (std::holds_alternative<RecordingSession::Idle>(now.state)) {
            steps.push_back(std::string("reset") + (stored() ? ", stored" : ""));
        }
    });
    // Takes the place of the handler set before, so it has to keep the report itself for the count
    // at the end.
    recorder->onFinished = [&](JobReport report) {
        steps.push_back(std::string("report") + (idle() ? "" : " while busy") +
                        (recorder->text().get() ? "" : ", texts cleared"));
        return test::keep(&reports, std::move(report));
    };
    complete(recorder->stop(RecordingEnd::stop));
    // The session is reset only once the audio is stored, and the report comes last, while the
    // recorder still counts as busy. It is idle only after the stop completes.
    EXPECT_EQ(steps, (std::vector<std::string>{"level 0.000000", "saving", "reset, stored", "texts cleared",
                                               "report while busy, texts cleared"}));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(idle());
}

TEST_F(RecordingRun, EventsAfterTheStopAreIgnored) {
    startRecording();
    send(0, 0, 250);
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::stop));
    // Lets the stop begin before the devices change. The fake is then called directly, as the
    // helper would wait for a debounce to start.
    executor.runPending();
    audio->changeDefaults();
    ASSERT_TRUE(executor.runUntil([&] { return stopping.isDone(); }));
    executor.advance(1s);
    EXPECT_EQ(audio->captures().size(), 1u);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(RecordingRun, AnAudioFileThatCannotGrowEndsTheRecordingAsDiskFull) {
    // A real "file too large" once the audio passes 16 KB, about four seconds.
    const bool diskFull = test::withFileSizeLimit(16 * 1024, [this] {
        // The lambda returns a bool, where gtest's fatal assertions do not compile, so each
        // condition goes into the result.
        startRecording();
        // Ten seconds of sound, well past the limit; the recording must then become idle without a
        // stop.
        send(0, 0, 1000);
        if (!executor.runUntil([&] { return idle(); })) return false;
        // The size is checked first, as the conditions after it index the first report. What was
        // written before the limit must still count as stored.
        return reports.size() == 1 && logged(": recording ended (diskFull)") &&
               reports[0].notifications == std::vector<NotificationKind>{NotificationKind{
                                               NotificationKind::RecordingEnded{RecordingEnd::diskFull}}} &&
               reports[0].finished.begin()->second.isStored();
    });
    EXPECT_TRUE(diskFull);
}

}  // namespace
}  // namespace ruvel
