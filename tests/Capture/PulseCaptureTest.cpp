#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <thread>

#include "Audio/IndependentOpusReader.h"
#include "Audio/OggOpusEncoder.h"
#include "FinishedChannel.h"
#include "HeldTimingAnswers.h"
#include "LateSink.h"
#include "Support/Goertzel.h"
#include "Record/AudioPipeline.h"
#include "Record/CaptureError.h"
#include "Support/BackgroundProcess.h"
#include "Support/BeepOnsets.h"
#include "Support/PulseDaemon.h"
#include "Support/TestServices.h"
#include "Support/Thrown.h"
#include "capture/PulseAudioDevices.h"
#include "capture/PulseCapture.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000;

std::int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Adds the cycles a capture delivers during `duration` to `cycles`.
void receiveFor(AudioCapture& capture, std::chrono::milliseconds duration, std::vector<CapturedAudio>& cycles) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
        if (auto cycle = capture.chunks()->receive({}, 50ms)) cycles.push_back(std::move(*cycle));
    }
}

// Every cycle of a capture until it is stopped after `duration`.
std::vector<CapturedAudio> record(AudioCapture& capture, std::chrono::milliseconds duration) {
    std::vector<CapturedAudio> cycles;
    receiveFor(capture, duration, cycles);
    capture.stop();
    while (auto cycle = capture.chunks()->receive({}, 0ms)) cycles.push_back(std::move(*cycle));
    return cycles;
}

// Stops a capture and adds the cycles it still gives; the host time it was stopped at.
std::int64_t stopAndDrain(AudioCapture& capture, std::vector<CapturedAudio>& cycles) {
    const std::int64_t stoppedAt = monotonicNanos();
    capture.stop();
    while (auto cycle = capture.chunks()->receive({}, 0ms)) cycles.push_back(std::move(*cycle));
    return stoppedAt;
}

constexpr double pictureSeconds = 1.0 / 15;  // a picture of the movie

// The recording a capture's cycles make runs from the moment the capture was
// made (between `before` and `made`) to its stop, within a picture, each
// cycle beginning where the one before ended: nothing inserted, nothing left out.
testing::AssertionResult runsFromTheStartToTheStop(const std::vector<CapturedAudio>& cycles, std::int64_t before,
                                                   std::int64_t made, std::int64_t stoppedAt) {
    if (cycles.empty()) return testing::AssertionFailure() << "no cycle";
    const auto start = std::int64_t(cycles.front().hostTime);
    if (start < before || start > made) {
        return testing::AssertionFailure() << "begins " << double(start - made) / 1e9 << " s after the capture was made";
    }
    std::int64_t end = start;
    for (const auto& cycle : cycles) {
        if (std::llabs(std::int64_t(cycle.hostTime) - end) > 1000) {
            return testing::AssertionFailure() << "a cycle at " << double(std::int64_t(cycle.hostTime) - start) / 1e9
                                               << " s after one that ended at " << double(end - start) / 1e9 << " s";
        }
        const auto frames = cycle.buffers[0].samples.size() / std::size_t(cycle.buffers[0].channels);
        end = std::int64_t(cycle.hostTime) + std::int64_t(double(frames) * 1e9 / rate);
    }
    if (std::abs(double(end - stoppedAt) / 1e9) > pictureSeconds) {
        return testing::AssertionFailure() << "ends " << double(end - stoppedAt) / 1e9 << " s after the stop";
    }
    return testing::AssertionSuccess();
}

std::vector<float> mixedSignal(const std::vector<CapturedAudio>& cycles, int microphoneBuffers) {
    std::vector<float> out;
    for (const auto& cycle : cycles) {
        const std::vector<float> mono = cycle.mixed(microphoneBuffers);
        out.insert(out.end(), mono.begin(), mono.end());
    }
    return out;
}

// A socket that takes connections and never answers: a server that hangs.
class SilentServer {
public:
    explicit SilentServer(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
            throw std::runtime_error("cannot listen on " + path.string());
        }
    }
    ~SilentServer() { ::close(fd_); }

private:
    int fd_;
};

class PulseCaptureTest : public testing::Test {
protected:
    void SetUp() override { RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure()); }

    std::string sourceOutputs() const { return daemon.pactl({"list", "short", "source-outputs"}); }

    // A microphone that delivers every 10 ms: a 440-Hz tone played into a
    // sink of its own, whose monitor a remapped source makes the default source.
    void useSteadyMicrophone() const {
        daemon.pactl({"load-module", "module-null-sink", "sink_name=micsink"});
        daemon.pactl({"load-module", "module-sine", "sink=micsink", "frequency=440"});
        daemon.pactl({"load-module", "module-remap-source", "source_name=steadymic", "master=micsink.monitor"});
        daemon.pactl({"set-default-source", "steadymic"});
    }

    test::PulseDaemon daemon;
    PulseAudioDevices devices{daemon.server()};
};

TEST_F(PulseCaptureTest, CapturesTheMicrophoneAndTheComputersSoundTogether) {
    const auto tone = daemon.playTone(1000, 0.3f, 10);
    const std::int64_t before = monotonicNanos();
    const auto capture = devices.makeCapture();
    const std::int64_t made = monotonicNanos();
    EXPECT_EQ(capture->sampleRate(), rate);
    EXPECT_EQ(capture->microphoneBuffers(), 1);
    std::vector<CapturedAudio> cycles;
    receiveFor(*capture, 3000ms, cycles);
    const std::int64_t stoppedAt = stopAndDrain(*capture, cycles);

    // CLOCK_MONOTONIC: the recording begins as the capture is made, though
    // the sine source's first delivery holds two seconds from before.
    EXPECT_TRUE(runsFromTheStartToTheStop(cycles, before, made, stoppedAt));
    for (const auto& cycle : cycles) {
        ASSERT_EQ(cycle.buffers.size(), 2u);
        EXPECT_EQ(cycle.buffers[0].channels, 1);
        EXPECT_EQ(cycle.buffers[1].channels, 2);
        EXPECT_EQ(cycle.buffers[1].samples.size(), 2 * cycle.buffers[0].samples.size());
    }

    const std::vector<float> mix = mixedSignal(cycles, capture->microphoneBuffers());
    const std::span<const float> settled = std::span(mix).subspan(std::size_t(0.5 * rate));
    EXPECT_GT(test::decibelsAbove(settled, 440, 2300, rate), 20);
    EXPECT_GT(test::decibelsAbove(settled, 1000, 2300, rate), 20);
}

// The recorder drops a stopped capture at once and its consumer drains the
// channel afterwards.
TEST_F(PulseCaptureTest, StopEndsTheChannelAndLeavesNoStream) {
    auto capture = devices.makeCapture();
    EXPECT_NE(sourceOutputs(), "");
    std::this_thread::sleep_for(300ms);
    capture->stop();
    EXPECT_EQ(sourceOutputs(), "");
    capture->stop();
    const auto chunks = capture->chunks();
    capture.reset();
    std::size_t drained = 0;
    while (chunks->receive({}, 0ms)) ++drained;
    EXPECT_GT(drained, 0u);
    EXPECT_TRUE(test::finished(*chunks));
}

TEST_F(PulseCaptureTest, StopsAfterTheServerDied) {
    const auto capture = devices.makeCapture();
    daemon.kill();
    std::this_thread::sleep_for(100ms);
    capture->stop();
    while (capture->chunks()->receive({}, 0ms)) {
    }
    EXPECT_TRUE(test::finished(*capture->chunks()));
}

// A stream that gave nothing for a while has its timing asked afresh; the
// daemon's sine source gives two seconds at a time, so a request comes at
// its next delivery. Its answer, held until the streams were let go at the
// stop, never reaches the capture.
TEST_F(PulseCaptureTest, NoTimingAnswerReachesAStoppedCapture) {
    const auto capture = devices.makeCapture();
    test::HeldTimingAnswers held(daemon);
    ASSERT_TRUE(held.requested(30s));
    capture->stop();
    EXPECT_TRUE(held.settled()) << "the server did not answer";
    EXPECT_EQ(held.answeredAfterRelease(), 0);
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> change;
    CaptureError::Kind kind;
};

class PulseCaptureRefusal : public PulseCaptureTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PulseCaptureRefusal, LeavesNoStreamBehind) {
    daemon.pactl(GetParam().change);
    const auto error = test::thrown<CaptureError>([&] { devices.makeCapture(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), GetParam().kind);
    EXPECT_EQ(sourceOutputs(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PulseCaptureRefusal,
    testing::Values(RefusalCase{"monitorAsMicrophone",
                                {"set-default-source", "nullsink.monitor"},
                                CaptureError::Kind::noMicrophone},
                    RefusalCase{"noSink", {"unload-module", "module-null-sink"}, CaptureError::Kind::noTap},
                    RefusalCase{"noSource", {"unload-module", "module-sine-source"}, CaptureError::Kind::noMicrophone}),
    [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

TEST(PulseCaptureStart, NamesTheFailedCallWhenNoServerAnswers) {
    test::TempDir folder;
    const auto error =
        test::thrown<CaptureError>([&] { PulseAudioDevices("unix:" + (folder / "nothing").string()).makeCapture(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CaptureError::Kind::status);
    EXPECT_EQ(error->operation(), "pa_context_connect");
    EXPECT_EQ(error->description(),
              "pa_context_connect failed with status " + std::to_string(PA_ERR_CONNECTIONREFUSED));
}

TEST(PulseCaptureStart, GivesUpOnAServerThatHangs) {
    test::TempDir folder;
    const SilentServer server(folder / "silent");
    const auto start = Clock::now();
    const auto error =
        test::thrown<CaptureError>([&] { PulseAudioDevices("unix:" + (folder / "silent").string()).makeCapture(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CaptureError::Kind::noAggregateDevice);
    // The start gives up after 2 s; a hang would last.
    EXPECT_LT(Clock::now() - start, 20s);
}

// Five seconds through the pipeline into a real Ogg Opus file, read back by FFmpeg.
TEST_F(PulseCaptureTest, RecordsBothTonesIntoTheAudioFile) {
    test::TempDir folder;
    const auto tone = daemon.playTone(1000, 0.3f, 10);
    AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
    const auto capture = devices.makeCapture();
    pipeline.beginStretch();
    std::size_t frames = 0;
    std::thread consumer([&] {
        while (auto cycle = capture->chunks()->receive({}, 10s)) {
            frames += cycle->buffers[0].samples.size();
            pipeline.add(*cycle, capture->sampleRate(), capture->microphoneBuffers());
        }
    });
    std::this_thread::sleep_for(5s);
    capture->stop();
    consumer.join();
    pipeline.finish();
    EXPECT_GT(pipeline.takeLevel(), 0.5f);

    const test::DecodedOpus decoded = test::decodeWithFFmpeg(folder / "audio.ogg");
    ASSERT_EQ(decoded.error, "");
    const std::span<const float> audio = std::span(decoded.samples).subspan(std::size_t(decoded.preSkip));
    // The test's sine source hands over two seconds of its own at the start,
    // so five seconds bring up to seven, the sound it had not taken at the
    // stop included; the file holds all of it, to the last Opus frame.
    EXPECT_GT(double(frames) / rate, 4.7);
    EXPECT_LT(double(frames) / rate, 7.3);
    EXPECT_NEAR(double(audio.size()), double(frames), 960);
    const std::span<const float> settled = audio.subspan(std::size_t(0.5 * rate));
    EXPECT_GT(test::decibelsAbove(settled, 440, 2300, rate), 20);
    EXPECT_GT(test::decibelsAbove(settled, 1000, 2300, rate), 20);
}

// The daemon's sine source hands over two seconds at a time: stopped a
// second after its last delivery, the capture still carries the computer's
// sound of that second, after the microphone's last frame.
TEST_F(PulseCaptureTest, KeepsTheComputersSoundUntilTheStopBesideABurstingMicrophone) {
    const auto tone = daemon.playTone(1000, 0.3f, 10);
    const auto capture = devices.makeCapture();
    std::vector<CapturedAudio> cycles;
    receiveFor(*capture, 7s, cycles);
    const std::int64_t stoppedAt = stopAndDrain(*capture, cycles);

    ASSERT_FALSE(cycles.empty());
    const CapturedAudio& last = cycles.back();
    const double lastSeconds = double(last.buffers[0].samples.size()) / rate;
    const double end = double(last.hostTime) / 1e9 + lastSeconds;
    EXPECT_GT(end, double(stoppedAt) / 1e9 - 0.25);
    EXPECT_LT(end, double(stoppedAt) / 1e9 + 0.05);
    const std::vector<float> mix = mixedSignal(cycles, capture->microphoneBuffers());
    const std::span<const float> tail = std::span(mix).last(std::size_t(0.5 * rate));
    EXPECT_GT(test::decibelsAbove(tail, 1000, 2300, rate), 20);
}

// How far ahead of the moment the test daemon's sink "nullsink" has
// rendered its sound, in seconds, as the server tells it; none when it does not.
std::optional<double> renderedAhead(const test::PulseDaemon& daemon) {
    const std::string sinks = daemon.pactl({"list", "sinks"});
    const std::size_t named = sinks.find("Name: nullsink\n");
    if (named == std::string::npos) return std::nullopt;
    const std::size_t latency = sinks.find("Latency: ", named);
    if (latency == std::string::npos) return std::nullopt;
    return std::strtod(sinks.c_str() + latency + 9, nullptr) / 1e6;
}

// Eight seconds with a 1 kHz tone playing on the computer from before the
// click, into a real Ogg Opus file, beside the daemon's sine source, which
// delivers two seconds at a time, and beside a microphone that delivers
// steadily: the tone is in every half second of the file from its start.
// A call keeps the sink at a low latency, as on a desktop: left to itself,
// the test daemon's null sink renders two seconds at once and hands them to
// its monitor then, and one that comes after hears its first sound only once
// they have passed; the sink does not render them afresh for a reader that
// asks a lower latency, so the case waits until they passed.
TEST_F(PulseCaptureTest, KeepsTheComputersSoundFromTheClickBesideAMicrophoneOfAnyRhythm) {
    for (const std::string_view microphone : {"bursting", "steady"}) {
        SCOPED_TRACE(microphone);
        if (microphone == "steady") useSteadyMicrophone();
        test::TempDir folder;
        const test::BackgroundProcess call(
            {"parec", "--raw", "--latency-msec=10", "-s", daemon.server(), "-d", "nullsink.monitor", "/dev/null"});
        const std::string tone = daemon.pactl({"load-module", "module-sine", "sink=nullsink", "frequency=1000"});
        const auto deadline = Clock::now() + 20s;
        std::optional<double> ahead;
        while ((ahead = renderedAhead(daemon)).value_or(1) > 0.05 && Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_LT(ahead.value_or(1), 0.05) << "the sink still renders ahead";

        AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(folder / "audio.ogg"));
        const auto capture = devices.makeCapture();
        pipeline.beginStretch();
        std::thread consumer([&] {
            while (auto cycle = capture->chunks()->receive({}, 10s)) {
                pipeline.add(*cycle, capture->sampleRate(), capture->microphoneBuffers());
            }
        });
        std::this_thread::sleep_for(8s);
        capture->stop();
        consumer.join();
        pipeline.finish();
        daemon.pactl({"unload-module", tone.substr(0, tone.find_first_not_of("0123456789"))});

        const test::DecodedOpus decoded = test::decodeWithFFmpeg(folder / "audio.ogg");
        ASSERT_EQ(decoded.error, "");
        const std::span<const float> audio = std::span(decoded.samples).subspan(std::size_t(decoded.preSkip));
        const test::ToneWindows found = test::toneWindows(audio, 1000, 440, rate);
        EXPECT_EQ(found.first, 0);
        EXPECT_GE(found.after, 14);
        EXPECT_EQ(found.missing, "") << "the tone is missing in the windows from these seconds, of " << found.after;
    }
}

// The first channel of one of the cycles' buffers, through the cycles.
std::vector<float> firstChannel(std::span<const CapturedAudio> cycles, std::size_t buffer) {
    std::vector<float> samples;
    for (const auto& cycle : cycles) {
        const CapturedAudio::Buffer& delivered = cycle.buffers[buffer];
        const auto channels = std::size_t(delivered.channels);
        for (std::size_t i = 0; i < delivered.samples.size(); i += channels) samples.push_back(delivered.samples[i]);
    }
    return samples;
}

// Where a 1 kHz tone starts in one of the cycles' buffers (its first
// channel) from the cycle `first` on, in frames from the first cycle, to
// within a few milliseconds whatever else plays beside it; -1 when it never does.
std::int64_t toneOnset(const std::vector<CapturedAudio>& cycles, std::size_t first, std::size_t buffer) {
    std::int64_t before = 0;
    for (std::size_t i = 0; i < first; ++i) {
        before += std::int64_t(cycles[i].buffers[buffer].samples.size()) / cycles[i].buffers[buffer].channels;
    }
    const std::vector<float> samples = firstChannel(std::span(cycles).subspan(first), buffer);
    // A Hann window keeps the 440-Hz tone that plays beside it out of the measure.
    constexpr std::size_t window = 480;
    constexpr std::size_t hop = 48;
    std::vector<float> weighed(window);
    for (std::size_t from = 0; from + window <= samples.size(); from += hop) {
        for (std::size_t i = 0; i < window; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(window));
            weighed[i] = float(hann) * samples[from + i];
        }
        // A 0.5 tone through the whole window has 0.0625 / 4; through its second half, a quarter of that.
        if (test::tonePower(weighed, 1000, rate) > 0.0625 / 16) return before + std::int64_t(from + window / 2);
    }
    return -1;
}

struct SinkLatencyCase {
    const char* name;
    std::chrono::milliseconds later;  // how long after its monitor hears a sound the sink plays it
};

class PulseCaptureSinkLatency : public PulseCaptureTest, public testing::WithParamInterface<SinkLatencyCase> {};

// A microphone that delivers every 10 ms and hears what the computer plays
// (a remapped monitor of the computer's own sink): its stream's latency reads
// over half a second at its start, far more than it ever holds back. A tone
// played on the computer reaches both streams at the same instant; the
// computer's sound stands where its sink plays it, which a Bluetooth headset
// does long after its monitor hears it, and the microphone where it heard
// it. So the tone stands in the computer's sound the sink's lateness after
// the microphone: within the combiner's 20-ms set-point and a fragment's
// jitter on either side, well below the half second a believed latency would
// keep the sound waiting.
TEST_P(PulseCaptureSinkLatency, PutsTheComputersSoundWhereItsSinkPlaysIt) {
    daemon.pactl({"load-module", "module-remap-source", "source_name=steadymic", "master=nullsink.monitor"});
    daemon.pactl({"set-default-source", "steadymic"});
    const auto background = daemon.playTone(440, 0.3f, 8);
    const test::LateSink sink(GetParam().later);
    const auto capture = devices.makeCapture();
    std::vector<CapturedAudio> cycles;
    // The microphone starts to deliver up to two seconds in.
    receiveFor(*capture, 3000ms, cycles);
    // No cycle received before the tone plays can hold it.
    const std::size_t first = cycles.size();
    ASSERT_GT(first, 0u);
    const auto tone = daemon.playTone(1000, 0.5f, 1);
    std::vector<CapturedAudio> rest = record(*capture, 1500ms);
    std::move(rest.begin(), rest.end(), std::back_inserter(cycles));

    const std::int64_t microphone = toneOnset(cycles, first, 0);
    const std::int64_t sound = toneOnset(cycles, first, 1);
    ASSERT_GE(microphone, 0);
    ASSERT_GE(sound, 0);
    EXPECT_NEAR(double(sound - microphone) / rate, std::chrono::duration<double>(GetParam().later).count(), 0.06);
}

INSTANTIATE_TEST_SUITE_P(Cases, PulseCaptureSinkLatency,
                         testing::Values(SinkLatencyCase{"asTheServerTellsIt", 0ms},
                                         SinkLatencyCase{"aHeadset300msLater", 300ms}),
                         [](const testing::TestParamInfo<SinkLatencyCase>& row) { return std::string(row.param.name); });

// Beeps of 60 ms every half second, their pitch going round four, so that
// each tells which of four it is: a shift by anything short of two seconds
// shows. The null sink plays them on the host's clock. The train leaves out
// those due from `quietFrom` for `quietFor` seconds, their slots kept.
constexpr double beepPeriod = 0.5;
constexpr std::array<double, 4> beepPitches{700, 1100, 1700, 2300};
std::vector<float> beepTrain(double seconds, double quietFrom = 0, double quietFor = 0) {
    return test::beepTrain(rate, seconds, beepPeriod, 0.06, beepPitches, 0.5f, 0, quietFrom, quietFor);
}

using test::Beep;

// The beeps' onsets in one of the cycles' buffers (its first channel), to a few milliseconds.
std::vector<Beep> beepsIn(const std::vector<CapturedAudio>& cycles, std::size_t buffer) {
    // A 0.5 tone through the whole window has 0.0625 / 4; through its second half, a quarter of that.
    return test::beepsIn(firstChannel(cycles, buffer), beepPitches, {rate, 240, 0.0625 / 16, 0.2});
}

// The beeps of the computer's sound in a recording of `seconds`: the sink
// starts to play them a while after it was asked to; from the first on,
// each stands within a frame of a slot that the first and their interval
// put, with the pitch due there, once, the slots one after the other but
// where the train left out `left` of them, the last just before the stop.
testing::AssertionResult everyBeepInItsPlace(const std::vector<Beep>& beeps, double seconds, std::size_t left = 0) {
    if (beeps.empty()) return testing::AssertionFailure() << "no beep";
    const Beep& first = beeps.front();
    std::size_t slot = 0;
    bool skipped = false;
    for (std::size_t i = 0; i < beeps.size(); ++i) {
        if (i > 0) {
            const double nextDue = first.at + double(slot + 1) * beepPeriod;
            const bool afterTheGap = left > 0 && !skipped && beeps[i].at > nextDue + beepPeriod / 2;
            slot += afterTheGap ? left + 1 : 1;
            skipped = skipped || afterTheGap;
        }
        const double due = first.at + double(slot) * beepPeriod;
        if (std::abs(beeps[i].at - due) > pictureSeconds ||
            beeps[i].pitch != (first.pitch + slot) % beepPitches.size()) {
            return testing::AssertionFailure() << "beep " << i << " at " << beeps[i].at << " s, pitch "
                                               << beeps[i].pitch << "; due at " << due << " s";
        }
    }
    if (left > 0 && !skipped) return testing::AssertionFailure() << "no gap of " << left << " beeps";
    if (seconds - beeps.back().at > beepPeriod + pictureSeconds) {
        return testing::AssertionFailure() << "the last beep at " << beeps.back().at << " s of " << seconds;
    }
    return testing::AssertionSuccess();
}

// The beeps of the microphone with none of the same pitch within a frame in
// the computer's sound, each with the nearest of those.
std::string unmatched(const std::vector<Beep>& microphone, const std::vector<Beep>& sound) {
    std::string out;
    for (const Beep& beep : microphone) {
        const auto nearest = std::min_element(sound.begin(), sound.end(), [&](const Beep& a, const Beep& b) {
            return std::abs(a.at - beep.at) < std::abs(b.at - beep.at);
        });
        if (nearest != sound.end() && nearest->pitch == beep.pitch && std::abs(nearest->at - beep.at) < pictureSeconds) {
            continue;
        }
        out += " " + std::to_string(beep.at) + " (pitch " + std::to_string(beep.pitch) + ")";
        if (nearest != sound.end()) {
            out += " beside " + std::to_string(nearest->at) + " (pitch " + std::to_string(nearest->pitch) + ")";
        }
    }
    return out;
}

std::size_t beepsBetween(const std::vector<Beep>& beeps, double from, double until) {
    return std::size_t(std::count_if(beeps.begin(), beeps.end(), [&](const Beep& b) { return b.at > from && b.at < until; }));
}

// Whether the computer's sound of the cycles lasts `seconds` at least and its
// last `seconds` hold no beep.
bool endsQuiet(const std::vector<CapturedAudio>& cycles, double seconds) {
    const std::vector<float> samples = firstChannel(cycles, 1);
    const auto length = std::size_t(seconds * rate);
    if (samples.size() < length) return false;
    constexpr std::size_t window = 240;
    const std::span<const float> tail = std::span(samples).last(length);
    for (std::size_t from = 0; from + window <= tail.size(); from += window / 2) {
        for (const double pitch : beepPitches) {
            if (test::tonePower(tail.subspan(from, window), pitch, rate) > 0.0625 / 64) return false;
        }
    }
    return true;
}

struct StallCase {
    const char* name;
    double suspendedFrom;  // seconds after the capture was made, at the earliest; 0: before
    double suspendedFor;   // from the suspension or the capture's making, whichever is later
    double recordAfter;    // seconds after the resume
};

class PulseCaptureStall : public PulseCaptureTest, public testing::WithParamInterface<StallCase> {};

// A microphone that hears the computer's sound (a remapped monitor of its
// sink) is suspended for a while, or from before the start: it gives
// nothing meanwhile. The beeps played on the computer stand at their
// interval in the computer's sound from the first to the last, none cut,
// shifted or inserted; those the microphone heard stand beside them within
// a frame, before the stall and after it; the microphone gives none while
// suspended; and the recording runs from the moment the capture was made to
// the stop without a break. Once resumed, a source fed by a monitor first
// hands over the last sound it held when it was suspended, a tenth of a
// second or so, which the server dates as just captured: the rest of a beep
// that the suspension cut would come out after the stall. So the train is
// quiet around the suspension, which comes once the computer's sound was
// quiet a while, and the case makes sure it came before the quiet ended.
TEST_P(PulseCaptureStall, KeepsBothStreamsWhereTheyWerePlayed) {
    const StallCase& stall = GetParam();
    daemon.pactl({"load-module", "module-remap-source", "source_name=heard", "master=nullsink.monitor"});
    daemon.pactl({"set-default-source", "heard"});
    // The train begins as the capture is made (the test daemon's idle sink
    // plays it up to two seconds later), or before a suspension from the
    // start; it is quiet from a while before the suspension is due.
    const double quietFrom = std::max(0.0, stall.suspendedFrom - 0.3);
    constexpr double quietFor = 2.5;
    const std::vector<float> train =
        beepTrain(stall.suspendedFrom + stall.suspendedFor + stall.recordAfter + 5, quietFrom, quietFor);
    const std::size_t left =
        stall.suspendedFrom > 0
            ? std::size_t(std::ceil((quietFrom + quietFor) / beepPeriod) - std::ceil(quietFrom / beepPeriod))
            : 0;
    const auto suspend = [&](bool suspended) {
        daemon.pactl({"suspend-source", "heard", suspended ? "1" : "0"});
        return monotonicNanos();
    };
    const std::int64_t playing = monotonicNanos();
    std::unique_ptr<test::BackgroundProcess> beeps;
    std::int64_t askedAt = 0;
    std::int64_t suspendedAt = 0;
    if (stall.suspendedFrom == 0) {
        beeps = daemon.play(train);
        suspendedAt = suspend(true);
    }
    const std::int64_t before = monotonicNanos();
    const auto capture = devices.makeCapture();
    const std::int64_t made = monotonicNanos();
    if (!beeps) beeps = daemon.play(train);
    std::vector<CapturedAudio> cycles;
    const auto receiveUntil = [&](std::int64_t until) {
        receiveFor(*capture, std::chrono::milliseconds(std::max<std::int64_t>(0, (until - monotonicNanos()) / 1'000'000)),
                   cycles);
    };
    const auto nanos = [](double seconds) { return std::int64_t(seconds * 1e9); };
    if (stall.suspendedFrom > 0) {
        receiveUntil(made + nanos(stall.suspendedFrom));
        // The train's quiet has come once the computer's sound was silent for
        // longer than between two beeps: what the source holds as it is
        // suspended, the sound of its last moments, is silence.
        for (int wait = 0; wait < 100 && !endsQuiet(cycles, 0.6); ++wait) receiveFor(*capture, 50ms, cycles);
        askedAt = monotonicNanos();
        suspendedAt = suspend(true);
    }
    receiveUntil(std::max(made, suspendedAt) + nanos(stall.suspendedFor));
    const std::int64_t resumedAt = suspend(false);
    receiveUntil(resumedAt + nanos(stall.recordAfter));
    const std::int64_t stoppedAt = stopAndDrain(*capture, cycles);

    ASSERT_TRUE(runsFromTheStartToTheStop(cycles, before, made, stoppedAt));
    const auto start = std::int64_t(cycles.front().hostTime);
    const std::vector<Beep> sound = beepsIn(cycles, 1);
    const std::vector<Beep> microphone = beepsIn(cycles, 0);
    const double seconds = double(stoppedAt - start) / 1e9;
    const double suspended = double(suspendedAt - start) / 1e9;
    // The suspension came in the quiet, a while after the last beep; the
    // train's first beep comes quietFor after it began at the earliest.
    if (stall.suspendedFrom > 0) {
        ASSERT_EQ(beepsBetween(sound, double(askedAt - start) / 1e9 - 0.3, suspended), 0u)
            << "the source was asked at " << double(askedAt - start) / 1e9 << " s to be suspended, and was at "
            << suspended << " s, beside a beep";
    } else {
        ASSERT_LT(double(suspendedAt - playing) / 1e9, quietFor) << "the source was suspended after the first beep";
    }
    EXPECT_TRUE(everyBeepInItsPlace(sound, seconds, left));
    EXPECT_EQ(unmatched(microphone, sound), "");
    const double resumed = double(resumedAt - start) / 1e9;
    EXPECT_EQ(beepsBetween(microphone, suspended + pictureSeconds, resumed - pictureSeconds), 0u);
    if (suspended > 1) {
        EXPECT_GE(beepsBetween(microphone, 0, suspended), 2u);
    }
    EXPECT_GE(beepsBetween(microphone, resumed, seconds), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PulseCaptureStall,
                         testing::Values(StallCase{"sixTenthsOfASecond", 4, 0.6, 3.4},
                                         StallCase{"fourSeconds", 4, 4, 3},
                                         // Its first delivery comes late.
                                         StallCase{"fromTheStart", 0, 1.5, 3.5}),
                         [](const testing::TestParamInfo<StallCase>& row) { return std::string(row.param.name); });

// The daemon's sine source hands over two seconds at a time: its tone is in
// the recording from the moment the capture was made to the stop, none of
// it before, and the beeps of the computer's sound stand at their interval
// throughout.
TEST_F(PulseCaptureTest, KeepsBothStreamsFromTheStartToTheStopBesideABurstingMicrophone) {
    const auto beeps = daemon.play(beepTrain(12));
    const std::int64_t before = monotonicNanos();
    const auto capture = devices.makeCapture();
    const std::int64_t made = monotonicNanos();
    std::vector<CapturedAudio> cycles;
    receiveFor(*capture, 7000ms, cycles);
    const std::int64_t stoppedAt = stopAndDrain(*capture, cycles);

    EXPECT_TRUE(runsFromTheStartToTheStop(cycles, before, made, stoppedAt));
    std::vector<float> microphone;
    for (const auto& cycle : cycles) {
        microphone.insert(microphone.end(), cycle.buffers[0].samples.begin(), cycle.buffers[0].samples.end());
    }
    // Every tenth of a second has the tone at its level, the first and the last included.
    std::string missing;
    constexpr std::size_t window = 4800;
    for (std::size_t from = 0; from + window <= microphone.size(); from += window) {
        if (test::tonePower(std::span(microphone).subspan(from, window), 440, rate) < 0.01 / 4 / 4) {
            missing += " " + std::to_string(double(from) / rate);
        }
    }
    EXPECT_EQ(missing, "") << "the microphone is missing in the tenths of a second from these seconds";
    EXPECT_TRUE(everyBeepInItsPlace(beepsIn(cycles, 1), double(microphone.size()) / rate));
}

}  // namespace
}  // namespace ruvel
