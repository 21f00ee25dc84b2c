/*
 * Drives the recorder through whole recordings and checks what can be seen from outside: its
 * observable values, the log, the folders on disk and the reports handed on. A typical case starts
 * a recording, sends sound to a numbered capture, moves the executor's clock by the same span and
 * completes a stop, after which a report maps the recording's id to its finish. Cases about
 * half-done work spawn the task instead of completing it, so that they can look or act before it
 * ends. The later cases leave a recording behind through the store itself and then run the
 * recovery at launch. Checks on sizes come before indexing into captures, reports or lines,
 * because a failed one must end the test there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Archive/Archive.h"
#include "Base/Completion.h"
#include "Record/CaptureError.h"
#include "Recorder/Recorder.h"
#include "Recorder/RecorderFixture.h"
#include "Status/Playback.h"
#include "Support/MovieRecording.h"
#include "Support/OddFiles.h"
#include "Support/OpusFiles.h"
#include "movie/FfmpegMovie.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::RecorderFixture;

using Recorder_ = RecorderFixture;

TEST_F(Recorder_, StartsRecordsAndStoresOnStop) {
    std::vector<bool> starting;
    // The expected list opens with true, so subscribing does not deliver the current value; what
    // is gathered is the changes made after this line.
    const Observation watching = recorder->isStarting().subscribe([&](const bool& now) { starting.push_back(now); });
    startRecording();
    EXPECT_EQ(starting, (std::vector<bool>{true, false}));
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Recording>(recorder->session().get().state));
    EXPECT_TRUE(recorder->isBusy());
    EXPECT_EQ(recorder->text().get()->time, "00:00");
    ASSERT_EQ(audio->captures().size(), 1u);
    EXPECT_EQ(recorder->permissions().get().systemAudio, PermissionState::allowed);
    const auto lines = log.lines("record");
    ASSERT_EQ(lines.size(), 3u);
    // The sample rate reaches the log as a private value, so the line is matched with the
    // placeholder and not with a number.
    EXPECT_NE(lines[2].find(": capturing (audio, <private> Hz)"), std::string::npos) << lines[2];

    send(0, 0, 250);  // 2.5 s
    // The displayed time follows the executor's clock and not the sound sent, so a test moves
    // both. Here 2500 ms shows as 2 whole seconds.
    executor.advance(2500ms);
    EXPECT_EQ(recorder->elapsed().get(), Duration::seconds(2));
    complete(recorder->stop(RecordingEnd::stop));

    EXPECT_TRUE(idle());
    EXPECT_EQ(recorder->text().get(), std::nullopt);
    EXPECT_EQ(recorder->elapsed().get(), Duration::zero());
    EXPECT_TRUE(*audio->captures()[0].stopped);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].finished.size(), 1u);
    // The map is keyed by the recording's id, which this test does not know, so it takes the
    // single entry.
    const RecordingFinish& finish = reports[0].finished.begin()->second;
    ASSERT_TRUE(finish.isStored());
    const auto& stored = std::get<LocalRecording>(finish.value);
    ASSERT_TRUE(stored.manifest.audio);
    EXPECT_NEAR(double(stored.manifest.durationMs), 2500, 25);
    EXPECT_FALSE(stored.manifest.video);
    // A stop with the plain stop reason brings no notification, unlike the sleep and deviceLost
    // endings tested further down.
    EXPECT_TRUE(reports[0].notifications.empty());
    EXPECT_TRUE(notifications.empty());
}

TEST_F(Recorder_, ARecordingShorterThanTwoSecondsLeavesNoFolder) {
    startRecording();
    // 150 chunks of 10 ms make 1.5 s, under the two-second limit. The stop still hands on a report
    // with one entry, but that entry is not stored and its folder is gone.
    send(0, 0, 150);
    executor.advance(1500ms);
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].finished.size(), 1u);
    EXPECT_FALSE(reports[0].finished.begin()->second.isStored());
    EXPECT_TRUE(folders().empty());
}

TEST_F(Recorder_, ADeniedMicrophoneRefusesTheStartWithoutTheLane) {
    audio->microphone = PermissionState::denied;
    startRecording();
    EXPECT_EQ(recorder->permissions().get().microphone, PermissionState::denied);
    // The refusal shows through the permission value alone; the message stays empty.
    EXPECT_EQ(recorder->message().get(), std::nullopt);
    EXPECT_FALSE(recorder->isStarting().get());
    EXPECT_TRUE(idle());
    EXPECT_TRUE(audio->captures().empty());
    // Not even the archive folder exists, which shows that the microphone is checked before
    // anything is made on disk.
    EXPECT_FALSE(std::filesystem::exists(archive()));
    EXPECT_EQ(log.lines("record"), std::vector<std::string>{"recording refused: the microphone is not allowed"});
}

// The application takes the report of a save and holds the save until `handedOn` completes.
Task<void> keepUntil(std::vector<JobReport>* into, std::shared_ptr<Completion<void>> handedOn, JobReport report) {
    // The report is pushed before the wait, so a test can see that it arrived while the save is
    // still open. The vector behind the pointer must outlive the coroutine.
    into->push_back(std::move(report));
    // The shared pointer is a by-value parameter and so lives in the coroutine's frame, which
    // keeps the completion alive across this wait.
    co_await *handedOn;
}

// The start controls are back once the recording is stored, while its save
// still hands the report on: a start then waits for nothing and says why.
TEST_F(Recorder_, AStartWhileTheSaveHandsItsReportOnSaysWhy) {
    auto handedOn = std::make_shared<Completion<void>>();
    // The lambda is no coroutine itself: it passes what is needed on by value, so the suspended
    // task does not depend on the lambda's captures.
    recorder->onFinished = [this, handedOn](JobReport report) {
        return keepUntil(&reports, handedOn, std::move(report));
    };
    startRecording();
    send(0, 0, 250);
    executor.advance(2500ms);
    // Spawned and not completed, because this stop cannot end before the completion is called
    // further down.
    const TaskHandle<void> stopping = spawn(executor, recorder->stop(RecordingEnd::stop));
    ASSERT_TRUE(executor.runUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(recorder->text().get(), std::nullopt);
    // Screen mode is chosen so that the untouched picker proves the refusal came before the user
    // would have been asked for a screen.
    startRecording(RecordingMode::screen);
    EXPECT_EQ(recorder->message().get(), "A recording is being saved");
    EXPECT_TRUE(picker->modes.empty());
    EXPECT_FALSE(recorder->isStarting().get());
    // The first call gets the completion's callback and the second runs it, which lets the held
    // save finish.
    handedOn->callback()();
    ASSERT_TRUE(executor.runUntil([&] { return stopping.isDone(); }));
    startRecording();
    EXPECT_EQ(recorder->message().get(), std::nullopt) << "an accepted start clears it";
    complete(recorder->stop(RecordingEnd::stop));
}

TEST_F(Recorder_, TheLanesRefusalsBecomeTheMessageAndAnAcceptedStartClearsIt) {
    legacyAgent = true;
    startRecording();
    EXPECT_EQ(recorder->message().get(),
              "The old background service is still installed; syncing is held until it is removed");
    EXPECT_TRUE(idle());
    legacyAgent = false;

    // This start is refused too, yet the text of the refusal before it is gone: a denied
    // microphone clears the message and sets none of its own.
    audio->microphone = PermissionState::denied;
    startRecording();
    EXPECT_EQ(recorder->message().get(), std::nullopt);
    audio->microphone = PermissionState::allowed;

    coordinator->beginQuitting();
    startRecording();
    EXPECT_EQ(recorder->message().get(), "Cancelled");
    EXPECT_TRUE(audio->captures().empty());
    EXPECT_TRUE(idle());
}

TEST_F(Recorder_, AFolderThatCannotBeMadeFailsTheStart) {
    // An output stream does not create folders. Without the parent the file below would not be
    // written, nothing would block the archive path and the start would succeed.
    std::filesystem::create_directories(archive().parent_path());
    { std::ofstream(archive()) << "a file where the archive should be"; }
    startRecording();
    EXPECT_EQ(recorder->message().get(), "Something went wrong; see Diagnostics");
    EXPECT_TRUE(audio->captures().empty());
    EXPECT_TRUE(idle());
}

TEST_F(Recorder_, WithoutCoordinatorNothingStarts) {
    recorder = makeRecorder(nullptr);
    startRecording();
    EXPECT_FALSE(recorder->isStarting().get());
    EXPECT_TRUE(audio->captures().empty());
    // Without a coordinator the start ends silently: the whole log is empty, not just its
    // recording lines.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Recorder_, ASecondStartAndAStopDuringTheStartDoNothing) {
    const TaskHandle<void> first = spawn(executor, recorder->start(RecordingMode::audioOnly));
    const TaskHandle<void> second = spawn(executor, recorder->start(RecordingMode::audioOnly));
    executor.runPending();  // both have begun; the first waits for the lane
    EXPECT_TRUE(recorder->isStarting().get());
    // The stop completes at once and has no effect on the start under way: the recording still
    // begins afterwards and no report comes.
    complete(recorder->stop(RecordingEnd::stop));
    ASSERT_TRUE(executor.runUntil([&] { return first.isDone() && second.isDone(); }));
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Recording>(recorder->session().get().state));
    EXPECT_EQ(audio->captures().size(), 1u);
    EXPECT_EQ(folders().size(), 1u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Recorder_, ACaptureThatCannotBeMadeAbandonsTheRecording) {
    struct Case {
        CaptureError error;
        // What the failure says about the system audio permission. A missing tap counts as denied,
        // while a missing microphone tells nothing about it and leaves the value unset.
        std::optional<PermissionState> systemAudio;
    };
    const std::vector<Case> cases{
        {CaptureError::noTap(), PermissionState::denied},
        {CaptureError::noMicrophone(), std::nullopt},
    };
    for (const Case& c : cases) {
        // The test framework has run this once already. It runs again per case because the second
        // case expects an unset permission, which the first has set to denied.
        SetUp();
        audio->failNextCapture = c.error;
        startRecording();
        EXPECT_EQ(recorder->permissions().get().systemAudio, c.systemAudio) << c.error.description();
        EXPECT_EQ(recorder->message().get(), std::string(RecordingText::captureFailed));
        EXPECT_TRUE(idle());
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(folders().empty());
        const auto lines = log.lines("record");
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& line) {
                                   // Matched by its end, since the text in front of the colon
                                   // differs from one recording to the next.
                                   return line.ends_with(": cannot capture (" + c.error.description() + ")");
                               }),
                  lines.end());
        // The abandoned recording must also leave the coordinator's list, not just the disk.
        EXPECT_TRUE(coordinator->recordingsInProgress().empty());
    }
}

TEST_F(Recorder_, TwoStopsAtOnceSaveOnceAndTheFirstReasonStays) {
    startRecording();
    send(0, 0, 300);
    executor.advance(3s);
    std::vector<RecordingSession::State> states;
    // Subscribed after the start, so the list holds just the states that the stops bring about.
    const Observation watching =
        recorder->session().subscribe([&](const RecordingSession& session) { states.push_back(session.state); });
    const TaskHandle<void> sleeping = spawn(executor, recorder->stop(RecordingEnd::sleep));
    // The second stop joins the save that the first began. It adds no state and no report, and its
    // quit reason is dropped in favour of sleep.
    const TaskHandle<void> quitting = spawn(executor, recorder->stop(RecordingEnd::quit));
    executor.runPending();
    // One round of pending work begins both stops but does not finish the save, so neither caller
    // may be told yet that it is over.
    EXPECT_FALSE(sleeping.isDone());
    EXPECT_FALSE(quitting.isDone());
    ASSERT_TRUE(executor.runUntil([&] { return sleeping.isDone() && quitting.isDone(); }));
    EXPECT_EQ(states, (std::vector<RecordingSession::State>{RecordingSession::Finishing{RecordingEnd::sleep},
                                                            RecordingSession::Idle{}}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].notifications,
              std::vector<NotificationKind>{NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::sleep}}});
    EXPECT_TRUE(idle());
    complete(recorder->stop(RecordingEnd::stop));  // nothing left to stop
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Recorder_, ElapsedCountsWholeSecondsAndStaysWhilePaused) {
    startRecording();
    // Whole seconds are cut off and not rounded: 59.9 s shows as 59.
    executor.advance(59900ms);
    EXPECT_EQ(recorder->elapsed().get(), Duration::seconds(59));
    EXPECT_EQ(recorder->text().get()->time, "00:59");
    recorder->pause();
    EXPECT_TRUE(recorder->text().get()->paused);
    executor.advance(10s);
    EXPECT_EQ(recorder->elapsed().get(), Duration::seconds(59));
    recorder->resume();
    // The fraction survives the pause: 59.9 s and 0.2 s make 60.1 s, shown as 60. Had the pause
    // dropped the fraction, this would still show 59; had the paused 10 s counted, it would show
    // 70.
    executor.advance(200ms);
    EXPECT_EQ(recorder->elapsed().get(), Duration::seconds(60));
    EXPECT_EQ(recorder->text().get()->time, "01:00");
}

TEST_F(Recorder_, PauseWhilePausedAndResumeWhileRecordingChangeNothing) {
    startRecording();
    recorder->resume();
    // A resume while recording must not open a second capture beside the running one.
    EXPECT_EQ(audio->captures().size(), 1u);
    recorder->pause();
    const RecordingSession paused = recorder->session().get();
    recorder->pause();
    EXPECT_EQ(recorder->session().get(), paused);
    recorder->resume();
    // A resume makes a new capture instead of reviving the paused one, so the count goes to two.
    awaitCaptures(2);
    ASSERT_EQ(audio->captures().size(), 2u);
    // The stop of the first capture may still be under way when the second exists, so it is waited
    // for and not checked at once.
    ASSERT_TRUE(executor.runUntil([&] { return bool(*audio->captures()[0].stopped); }));
    EXPECT_FALSE(*audio->captures()[1].stopped);
}

TEST_F(Recorder_, ACaptureThatCannotBeMadeOnResumeStopsTheRecordingAsDeviceLost) {
    startRecording();
    send(0, 0, 250);
    executor.advance(2500ms);
    recorder->pause();
    // Set after the start has made its capture, so the failure hits the one that the resume asks
    // for.
    audio->failNextCapture = CaptureError::noMicrophone();
    recorder->resume();
    ASSERT_TRUE(executor.runUntil([&] { return idle(); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(
        reports[0].notifications,
        std::vector<NotificationKind>{NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::deviceLost}}});
    const auto lines = log.lines("record");
    // The id comes from the report, since the recorder chose it and the log lines begin with it.
    const std::string& id = reports[0].finished.begin()->first;
    EXPECT_NE(std::find(lines.begin(), lines.end(), id + ": cannot capture again (no default input device)"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), id + ": recording ended (deviceLost)"), lines.end());
}

// The capture of a resume cannot encode its sound, and the one made anew
// after a device change cannot be made, both before the first stop runs.
TEST_F(Recorder_, TwoCaptureFailuresInARowStopOnce) {
    startRecording();
    send(0, 0, 250);
    executor.advance(2500ms);
    recorder->pause();
    // Changed after the first capture was made, so that one encodes normally and just the resumed
    // one has the unusable rate. The failure shows when a chunk reaches it, not when it is made.
    audio->sampleRate = 0.5;  // no resampler takes it
    recorder->resume();
    awaitCaptures(2);
    // The pause's stop runs on a worker: held, it would keep the media thread
    // on the first capture, and the second one's chunk would wait behind it.
    ASSERT_TRUE(executor.runUntil([&] { return bool(*audio->captures()[0].stopped); }));
    audio->holdStops();
    audio->holdMakes();
    audio->failNextCapture = CaptureError::noMicrophone();
    // The device change is handled after a delay on the executor. Comparing with the count from
    // before tells when that delayed work has been queued, and only then does advancing the clock
    // run it.
    const std::size_t waiting = executor.delayedCount();
    audio->changeDefaults();
    ASSERT_TRUE(executor.runUntil([&] { return executor.delayedCount() > waiting; }));
    executor.advance(300ms);
    // Reaching the held make means the replacement capture has been asked for but has not failed
    // yet, so the order of the two failures stays in the test's hands.
    ASSERT_TRUE(executor.runUntil([&] { return audio->heldMakes() == 1; }));
    // Neither failure is handled until both wait on the executor.
    const auto posted = [&](std::size_t count) {
        // Polls in real time, because running the executor here would handle the first failure
        // before the second has arrived. The deadline turns a lost post into a failed assertion
        // instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (executor.postedCount() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return executor.postedCount() >= count;
    };
    // The chunk goes to the second capture and continues at 250, where the first one's sound
    // ended. Encoding it fails, which posts the first failure.
    send(1, 250, 1);
    ASSERT_TRUE(posted(1));
    // Lets the prepared microphone error through, which posts the second failure behind the first.
    audio->releaseMakes();
    ASSERT_TRUE(posted(2));
    audio->releaseStops();
    ASSERT_TRUE(executor.runUntil([&] { return idle(); }));
    EXPECT_EQ(reports.size(), 1u);
    const auto lines = log.lines("record");
    // Both failures write their ending to the log, but the recording is stored and reported once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("recording ended (deviceLost)"); }),
              2);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("recording stored") != std::string::npos; }),
              1);
}

TEST_F(Recorder_, RecoveryAtLaunchHandsOnlyFinishedRecordingsOn) {
    // With no devices and no recordings left over, the recovery is silent: no report and no log
    // line.
    audio->leftovers = 0;
    complete(recorder->recoverAtLaunch());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(log.lines("record").empty());

    audio->leftovers = 2;
    const RecordingStore store{Archive(archive(), TimeZone::utc())};
    // Begun through the store and not the recorder, so the folder looks like one whose recording
    // was never stopped.
    const ActiveRecording left = store.begin(RecordingStore::newID(), Timestamp(startSeconds - 3600, 0));
    // A packet holds 20 ms, so 150 of them are 3 s of sound.
    test::writeOpusPackets(left.audioPart(), 150);
    complete(recorder->recoverAtLaunch());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].finished.count(left.id), 1u);
    EXPECT_TRUE(reports[0].finished.at(left.id).isStored());
    const auto lines = log.lines("record");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "removed 2 capture device(s) left by a crash"), lines.end());
}

// The top-level boxes of a movie file: type and offset, in order.
std::vector<std::pair<std::string, std::uintmax_t>> topLevelBoxes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::pair<std::string, std::uintmax_t>> boxes;
    std::uintmax_t at = 0;
    // A box header takes eight bytes, four for the size and four for the type; a shorter rest ends
    // the walk.
    while (at + 8 <= bytes.size()) {
        std::uintmax_t size = 0;
        // The size is stored with its highest byte first: 00 00 01 20 gives 288. The cast to
        // unsigned keeps bytes from 80 up from being extended with sign bits.
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
        boxes.emplace_back(bytes.substr(at + 4, 4), at);
        // A size below eight does not cover its own header. Zero in particular would keep the
        // offset in place and the loop would not end.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// A recovered video recording is stored as a stopped one: the movie at the
// length its writer would have told, read back from the file. A movie that
// ended 6 s before the sound then no longer plays in its place, and every
// second of the sound is heard. Recovered, the movie took the sound's length
// and its page played only the movie's seconds. A movie a crash cut keeps
// the fragments that reached the disk whole.
TEST_F(Recorder_, ARecoveredMovieKeepsItsOwnLengthAndTheWholeSoundPlays) {
    constexpr std::uint64_t startHost = 7'000'000'000;
    const RecordingStore store{Archive(archive(), TimeZone::utc())};
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut by a crash" : "finished");
        const ActiveRecording left = store.begin(RecordingStore::newID(), Timestamp(startSeconds - 3600, 0));
        // 500 packets are 10 s of sound against the 4 s of picture below, which makes the gap of 6
        // s.
        test::writeOpusPackets(left.audioPart(), 500);
        std::optional<MovieWritten> written;
        {
            // The inner block ends the writer's life before the file is read or cut.
            test::MovieRecording recording(FfmpegMovie::makeSink, left.videoPart(), {320, 180});
            recording.stretch(startHost, 4.0);
            written = recording.writer().finish();
        }
        ASSERT_TRUE(written);
        if (cut) {
            // Into the second fragment: the first, of about 2 s, stays whole.
            std::vector<std::uintmax_t> fragments;
            for (const auto& [type, offset] : topLevelBoxes(left.videoPart())) {
                // Each moof box opens a fragment, so its offset is where the fragment before it,
                // media data included, has ended.
                if (type == "moof") fragments.push_back(offset);
            }
            ASSERT_GE(fragments.size(), 2u);
            // Twenty bytes into the second fragment leaves the start of its moof box but not the
            // whole, as a write broken off would.
            std::filesystem::resize_file(left.videoPart(), fragments[1] + 20);
        }
        // Both rounds share one recorder, and the checks below expect a single report.
        reports.clear();
        complete(recorder->recoverAtLaunch());
        ASSERT_EQ(reports.size(), 1u);
        const RecordingFinish& finish = reports[0].finished.at(left.id);
        ASSERT_TRUE(finish.isStored());
        const LocalRecording& stored = std::get<LocalRecording>(finish.value);
        ASSERT_TRUE(stored.manifest.video);
        const std::uint64_t videoMs = stored.manifest.video->durationMs;
        if (cut) {
            EXPECT_GT(videoMs, 0u);
            // About 2 s of the 4 s are left, so the recovered length must fall short of the
            // written one by more than a second.
            EXPECT_LT(videoMs + 1000, written->durationMs);
        } else {
            // Within a frame of what the writer told the stop.
            EXPECT_NEAR(double(videoMs), double(written->durationMs), 1000.0 / VideoFormat::framesPerSecond);
        }
        const auto audioFile = stored.dir / "audio.ogg";
        const auto videoFile = stored.dir / "video.mov";
        const Playback::Media plays = Playback::media(audioFile, stored.manifest.durationMs, videoFile, videoMs);
        // The sound's own file is played without a picture, because the movie is too short to
        // stand for the whole recording.
        EXPECT_EQ(plays.url, audioFile);
        EXPECT_FALSE(plays.picture);
    }
}

// A part that is no regular file is taken as missing: the recovery neither
// waits on it nor reads or changes what it points to, and the lane goes on.
TEST_F(Recorder_, RecoveryAtLaunchTakesPartsThatAreNoRegularFilesAsMissing) {
    const test::OutsideFiles outside(temp / "outside");
    // Taken before the first odd file is put in place and compared after the last, so a change
    // made in any round shows.
    const auto before = outside.state();
    const RecordingStore store{Archive(archive(), TimeZone::utc())};
    for (const test::OddFile kind : test::oddFiles) {
        for (const bool audioPart : {true, false}) {
            SCOPED_TRACE(test::describe(kind) + (audioPart ? " for the audio" : " for the movie"));
            const ActiveRecording left = store.begin(RecordingStore::newID(), Timestamp(startSeconds - 3600, 0));
            // The movie rounds need real sound for the recording to be stored without its picture.
            // The audio rounds have none and end as discarded.
            if (!audioPart) test::writeOpusPackets(left.audioPart(), 150);
            const std::filesystem::path part = audioPart ? left.audioPart() : left.videoPart();
            outside.put(kind, part, audioPart ? "audio.ogg" : "video.mov");
            reports.clear();
            // The log keeps growing over the rounds, so the count below starts at the lines this
            // round added.
            const std::size_t linesBefore = log.lines("record").size();

            const TaskHandle<void> recovering = spawn(executor, recorder->recoverAtLaunch());
            // Opening a FIFO can block until its other end is opened. The time limit and the
            // release of the FIFOs let a stuck recovery end as a failed check instead of hanging
            // the run.
            EXPECT_TRUE(test::endedWithin(
                5s,
                [&](std::chrono::milliseconds span) {
                    return executor.runUntil([&] { return recovering.isDone(); }, span);
                },
                [&] { test::releaseFifos(temp.path()); }));
            ASSERT_EQ(reports.size(), 1u);
            ASSERT_EQ(reports[0].finished.count(left.id), 1u);
            const RecordingFinish& finish = reports[0].finished.at(left.id);
            if (audioPart) {
                EXPECT_EQ(finish, RecordingFinish::discarded());
                // The status is taken without following links, since a plain check would call a
                // dangling link absent even if it were still there.
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(left.dir)));
            } else {
                ASSERT_TRUE(finish.isStored());
                const Manifest& manifest = std::get<LocalRecording>(finish.value).manifest;
                // 150 packets of 20 ms: the length comes from the sound, and the ignored movie
                // adds nothing.
                EXPECT_EQ(manifest.durationMs, 3000u);
                EXPECT_EQ(manifest.video, std::nullopt);
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(left.dir / "video.mov")));
            }
            const auto lines = log.lines("record");
            EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                                 left.id + ": " + part.filename().string() + " is not a regular file; ignored"),
                      1);
        }
    }
    EXPECT_EQ(outside.state(), before);

    // The lane takes the next job.
    startRecording();
    EXPECT_TRUE(std::holds_alternative<RecordingSession::Recording>(recorder->session().get().state));
    complete(recorder->stop(RecordingEnd::stop));
    EXPECT_TRUE(idle());
}

TEST_F(Recorder_, WithoutCoordinatorRecoveryOnlyRemovesDevicesAndReadsPermissions) {
    recorder = makeRecorder(nullptr);
    audio->leftovers = 1;
    audio->microphone = PermissionState::denied;
    complete(recorder->recoverAtLaunch());
    // The recovery reads the permission even here, so the denied microphone is known before a
    // start is tried.
    EXPECT_EQ(recorder->permissions().get().microphone, PermissionState::denied);
    EXPECT_EQ(log.lines("record"), std::vector<std::string>{"removed 1 capture device(s) left by a crash"});
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace ruvel
