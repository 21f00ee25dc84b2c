// Audio capture: the drift combiner over an hour of simulated clocks that
// drift apart, against libsoxr alone on the same streams; and an hour of
// capture cycles through the audio pipeline (mix, meter, encode) against the
// Opus encoder alone on the same mono signal.
#include <benchmark/benchmark.h>

#include <soxr.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "Audio/ByteSink.h"
#include "Audio/OggOpusEncoder.h"
#include "Record/AudioPipeline.h"
#include "ResidentMemory.h"
#include "Smoke.h"
#include "Support/SimulatedStreams.h"
#include "ThreadCpu.h"
#include "capture/DriftCombiner.h"

namespace {

using namespace ruvel;

constexpr double rate = 48000;
constexpr double hour = 3600;
// A smoke run soaks two minutes: past the first, whose underruns do not count.
const double soakSeconds = ruvel::bench::sized(hour, 120.0);
const int pipelineMinutes = ruvel::bench::sized(60, 2);
constexpr std::size_t fragment = 480;  // 10 ms

// libsoxr alone: the same variable-rate resampler, at a fixed ratio, on
// each stream (the microphone in mono, the sound in stereo), over the same
// fragments of the same time code.
double soxrAloneCpuSeconds(double microphonePpm, double soundPpm) {
    double cpu = 0;
    for (const auto& [channels, ppm] : {std::pair{1u, microphonePpm}, std::pair{2u, soundPpm}}) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_t resampler = soxr_create(1.01, 1, channels, nullptr, &io, &quality, &runtime);
        soxr_set_io_ratio(resampler, 1 + ppm * 1e-6, 0);
        std::vector<float> in(channels * fragment);
        std::vector<float> out(channels * (fragment + 64));
        const auto fragments = std::uint64_t(soakSeconds * rate * (1 + ppm * 1e-6) / double(fragment));
        const double start = bench::threadCpuSeconds();
        for (std::uint64_t i = 0; i < fragments; ++i) {
            for (std::size_t f = 0; f < fragment; ++f) {
                const float code = test::timeCode(double(i * fragment + f) / rate);
                for (std::size_t c = 0; c < channels; ++c) in[f * channels + c] = code;
            }
            std::size_t taken = 0;
            std::size_t made = 0;
            soxr_process(resampler, in.data(), fragment, &taken, out.data(), fragment + 64, &made);
            benchmark::DoNotOptimize(out.data());
        }
        cpu += bench::threadCpuSeconds() - start;
        soxr_delete(resampler);
    }
    return cpu;
}

// One hour of the two streams on clocks `microphonePpm` and `soundPpm` apart from true time.
void BM_CombinerSoak(benchmark::State& state) {
    const double microphonePpm = double(state.range(0));
    const double soundPpm = double(state.range(1));
    for (auto _ : state) {
        double worst = 0;
        double firstTen = 0;
        double lastTen = 0;
        double nextMinute = 60;
        std::size_t silent = 0;
        // Every tenth of a millisecond's frame is judged, away from where the time code wraps.
        const auto judge = [&](const DriftCombiner::Cycle& cycle) {
            const double at = double(cycle.at) / 1e9;
            if (at >= nextMinute) {
                const double resident = bench::statusMiB("VmRSS");
                if (nextMinute <= 600) firstTen = std::max(firstTen, resident);
                if (nextMinute > soakSeconds - 600) lastTen = std::max(lastTen, resident);
                nextMinute += 60;
            }
            if (at < 60) return;
            for (std::size_t k = 0; k < cycle.microphone.size(); k += 5) {
                const double time = at + double(k) / rate;
                if (std::abs(time - std::round(time)) < 0.01) continue;
                for (const float code : {cycle.microphone[k], cycle.sound[2 * k]}) {
                    if (code < 1) {
                        ++silent;
                        continue;
                    }
                    worst = std::max(worst, std::abs(test::timeCodeOffset(code, time)));
                }
            }
        };
        test::SimulatedStreams streams({.ppm = microphonePpm}, {.ppm = soundPpm}, {}, judge);
        const double start = bench::threadCpuSeconds();
        streams.runUntil(soakSeconds);
        const double cpu = bench::threadCpuSeconds() - start;
        const double reference = soxrAloneCpuSeconds(microphonePpm, soundPpm);
        state.counters["worst_offset_after_1min_ms"] = worst * 1000;
        state.counters["silent_frames_after_1min"] = double(silent);
        state.counters["rss_first10_MiB"] = firstTen;
        state.counters["rss_last10_MiB"] = lastTen;
        state.counters["cpu_s"] = cpu;
        state.counters["soxr_alone_cpu_s"] = reference;
        state.counters["cpu_vs_soxr"] = cpu / reference;
    }
}
BENCHMARK(BM_CombinerSoak)->Args({100, -100})->Args({-100, 100})->Args({0, 0})->Iterations(1)->Unit(benchmark::kSecond);

// Counts the encoder's pages and forgets them: the disk is not measured.
class NullSink : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { written += bytes.size(); }
    std::size_t written = 0;
};

// A minute of 10 ms cycles: a 440 Hz microphone and 1 kHz of sound in stereo.
const std::vector<CapturedAudio>& minuteOfCycles() {
    static const std::vector<CapturedAudio> cycles = [] {
        std::vector<CapturedAudio> out;
        for (std::size_t c = 0; c < 6000; ++c) {
            CapturedAudio cycle{c * 10'000'000, {{1, {}}, {2, {}}}};
            for (std::size_t i = 0; i < fragment; ++i) {
                const double t = double(c * fragment + i) / rate;
                cycle.buffers[0].samples.push_back(0.3f * float(std::sin(2 * std::numbers::pi * 440 * t)));
                const float sound = 0.3f * float(std::sin(2 * std::numbers::pi * 1000 * t));
                cycle.buffers[1].samples.insert(cycle.buffers[1].samples.end(), {sound, sound});
            }
            out.push_back(std::move(cycle));
        }
        return out;
    }();
    return cycles;
}

void BM_PipelineHourAgainstEncoder(benchmark::State& state) {
    const std::vector<CapturedAudio>& cycles = minuteOfCycles();
    std::vector<std::vector<float>> mono;
    for (const auto& cycle : cycles) mono.push_back(cycle.mixed(1));
    for (auto _ : state) {
        double encoderCpu = 0;
        {
            OggOpusEncoder encoder(std::make_unique<NullSink>());
            const double start = bench::threadCpuSeconds();
            for (int minute = 0; minute < pipelineMinutes; ++minute) {
                for (const auto& chunk : mono) benchmark::DoNotOptimize(encoder.append(chunk, rate));
            }
            encoder.finish();
            encoderCpu = bench::threadCpuSeconds() - start;
        }
        double afterMinute = 0;
        double highest = 0;
        const double start = bench::threadCpuSeconds();
        {
            AudioPipeline pipeline(std::make_unique<OggOpusEncoder>(std::make_unique<NullSink>()));
            pipeline.beginStretch();
            for (int minute = 0; minute < pipelineMinutes; ++minute) {
                for (std::size_t c = 0; c < cycles.size(); ++c) {
                    pipeline.add(cycles[c], rate, 1);
                    if (c % 10 == 0) benchmark::DoNotOptimize(pipeline.takeLevel());
                }
                const double resident = bench::statusMiB("VmRSS");
                if (minute == 0) afterMinute = resident;
                highest = std::max(highest, resident);
            }
            pipeline.finish();
        }
        const double pipelineCpu = bench::threadCpuSeconds() - start;
        state.counters["pipeline_cpu_s"] = pipelineCpu;
        state.counters["encoder_alone_cpu_s"] = encoderCpu;
        state.counters["cpu_vs_encoder"] = pipelineCpu / encoderCpu;
        state.counters["rss_growth_after_minute_1_MiB"] = highest - afterMinute;
    }
}
BENCHMARK(BM_PipelineHourAgainstEncoder)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
