// The on-device engine over stand-in models: the glue's cost around
// whisper.cpp, audio loading against the ffmpeg tool, diarisation per hour.

#include <benchmark/benchmark.h>

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "BenchFolder.h"
#include "Smoke.h"
#include "Support/StandInSpeechModels.h"
#include "Support/SyntheticVoices.h"
#include "speech/AudioDecoder.h"
#include "speech/ModelFiles.h"
#include "speech/Recognition.h"
#include "speech/VoiceActivity.h"
#include "speech/WhisperParams.h"

namespace ruvel {
namespace {

// The static fixes the folder at the first call, so the set-up, the benchmarks and `main` all work
// with the same one.
const std::filesystem::path& benchFolder() {
    static const auto folder = bench::folderFor("OnDeviceBench");
    return folder;
}

struct Setup {
    // Members are initialised in this order, before the constructor's body runs; `layout` is
    // dereferenced unchecked, so "tiny" has to be a name `make` knows.
    SpeechModelFolder models{benchFolder() / "models"};
    SpeechModelLayout layout = *SpeechModelLayout::make("tiny");
    std::vector<float> tenMinutes;
    std::filesystem::path opusHour = benchFolder() / "hour.ogg";

    Setup() {
        std::filesystem::create_directories(benchFolder());
        // The list file alone stands for the whole installation: when it is there, a kept folder's
        // models are used as they are.
        if (!std::filesystem::exists(models.url(layout.listFile()))) {
            test::installStandInModels(RUVEL_STANDIN_MODELS, models.root(), "tiny");
        }
        // Thirty turns of 18 s with 2 s pauses: 600 s, two voices.
        const int turns = bench::sized(30, 1);
        tenMinutes = test::alternatingVoices(turns, 18.0, 2.0).samples;
        // Pads or trims to whole 20 s turns at 16 kHz: 30 × 20 × 16000 = 9,600,000 samples, or
        // 320,000 for a single turn.
        tenMinutes.resize(static_cast<std::size_t>(turns) * 20 * 16000, 0.0f);
        if (!std::filesystem::exists(opusHour)) {
            const auto command = "ffmpeg -v error -y -f lavfi -i sine=frequency=220:sample_rate=48000:duration=" +
                                 std::to_string(bench::sized(3600, 20)) + " -ac 1 -c:a libopus -b:a 24k '" +
                                 opusHour.string() + "'";
            // Throwing here leaves the static in `setup()` unmade, so the next benchmark to ask
            // for it runs this constructor again.
            if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make " + opusHour.string());
        }
    }
};

// Built at the first call. The benchmarks call it ahead of their loops, which keeps making the
// voices, models and Opus file out of the measured time.
Setup& setup() {
    static Setup value;
    return value;
}

// Passed where the engine asks whether to stop, so a run goes through to its end.
const std::function<bool()> never = [] { return false; };

// The engine's whole recognition: voice activity, whisper.cpp on each chunk, reading the words.
void BM_EngineRecognition(benchmark::State& state) {
    auto& s = setup();
    const auto recogniser = speech::makeWhisperRecogniser(s.models, s.layout);
    const auto options = speech::decodingOptions("en");
    std::size_t words = 0;
    for (auto _ : state) {
        const auto results = recogniser->transcribe(s.tenMinutes, options, never);
        // Starts again in each iteration, so the counter gives the words of one pass, not a sum
        // over passes.
        words = 0;
        for (const auto& result : *results) {
            for (const auto& segment : result.segments) words += segment.size();
        }
    }
    state.counters["words"] = static_cast<double>(words);
}

// whisper_full alone on the chunks of some samples, with the engine's
// parameters and threads, the chunks cut beforehand.
struct WhisperAlone {
    std::unique_ptr<whisper_context, decltype(&whisper_free)> context{nullptr, whisper_free};
    speech::DecodingOptions options = speech::decodingOptions("en");
    // Has to stay declared after `options`, which must exist before its address is taken.
    whisper_full_params params = speech::whisperParams(options, never);  // points into `options`

    explicit WhisperAlone(const Setup& s) {
        auto contextParams = whisper_context_default_params();
        // whisper.cpp's defaults ask for the GPU; this keeps the decoding on the processor.
        contextParams.use_gpu = false;
        context.reset(whisper_init_from_file_with_params(s.models.url(s.layout.whisperFile()).c_str(), contextParams));
    }
    // A copy's `params` would still point into the first object's `options` and dangle once that
    // object is gone.
    WhisperAlone(const WhisperAlone&) = delete;
    WhisperAlone& operator=(const WhisperAlone&) = delete;

    static std::vector<speech::SpeechChunk> chunks(const std::vector<float>& samples) {
        return *speech::VoiceActivity(speech::ShippedVoiceActivity::file()).chunks(samples, never);
    }

    // `chunks` must have been cut from these same `samples`, as start and count are offsets into
    // them. Each call replaces the context's previous result; only the time spent matters here.
    void decode(const std::vector<float>& samples, const std::vector<speech::SpeechChunk>& chunks) const {
        for (const auto& chunk : chunks) {
            whisper_full(context.get(), params, samples.data() + chunk.start, static_cast<int>(chunk.count));
        }
    }
};

void BM_WhisperFullOnChunks(benchmark::State& state) {
    auto& s = setup();
    const WhisperAlone whisper(s);
    // Loading the model and cutting the chunks both happen before the loop, so the time is that of
    // `whisper_full` only.
    const auto chunks = WhisperAlone::chunks(s.tenMinutes);
    for (auto _ : state) whisper.decode(s.tenMinutes, chunks);
    state.counters["chunks"] = static_cast<double>(chunks.size());
}

// Takes a copy, so the sort leaves the caller's order alone. Needs at least one value: nine give
// index 4, the middle one, and an even count gives the upper of the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The two above on the first two minutes, one after the other in every
// iteration, so that each pair sees the same load: the engine's own share
// as the median of the pairs' ratios. Beside them, the cut of the first
// chunk alone, which no decoding can overlap: its share of `whisper_full`
// is the least the engine can add.
void BM_EngineAgainstWhisperFull(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& s = setup();
    // Two minutes are 120 × 16000 = 1,920,000 samples. The minimum keeps the end iterator inside a
    // smaller set-up, such as one turn of 320,000 samples.
    const std::vector<float> clip(s.tenMinutes.begin(), s.tenMinutes.begin() + std::ptrdiff_t(std::min<std::size_t>(
                                                                                   s.tenMinutes.size(), 120 * 16000)));
    const auto recogniser = speech::makeWhisperRecogniser(s.models, s.layout);
    const auto options = speech::decodingOptions("en");
    const WhisperAlone whisper(s);
    const auto chunks = WhisperAlone::chunks(clip);
    const speech::VoiceActivity voiceActivity(speech::ShippedVoiceActivity::file());
    std::vector<double> engine, alone, ratios, firstCutShares;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(recogniser->transcribe(clip, options, never));
        engine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        whisper.decode(clip, chunks);
        alone.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // An engine time of 6.3 s against 6.0 s alone gives 1.05, so 5 % on top of the decoding.
        ratios.push_back(engine.back() / alone.back());
        start = Clock::now();
        std::optional<double> firstCut;
        // The first function ends the cut once a time is taken; the check in the second keeps the
        // first chunk's time even if more chunks arrive before that question is asked again.
        voiceActivity.cut(
            clip, [&] { return firstCut.has_value(); },
            [&](speech::SpeechChunk) {
                if (!firstCut) firstCut = std::chrono::duration<double>(Clock::now() - start).count();
            });
        // A clip without any chunk counts as a share of 0, so this list stays as long as the
        // others.
        firstCutShares.push_back(firstCut.value_or(0) / alone.back());
    }
    state.counters["engine_s"] = median(engine);
    state.counters["whisper_full_s"] = median(alone);
    // Not the quotient of the two medians: engine times 10, 12, 30 against 5, 10, 10 give ratios
    // 2, 1.2, 3 and so 2, where the medians would give 12 / 10 = 1.2.
    state.counters["ratio"] = median(ratios);
    state.counters["first_cut_share"] = median(firstCutShares);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

// The glue's own work beside whisper.cpp: cutting the ten minutes into chunks.
void BM_VoiceActivityTenMinutes(benchmark::State& state) {
    auto& s = setup();
    const speech::VoiceActivity voiceActivity(speech::ShippedVoiceActivity::file());
    std::size_t chunks = 0;
    for (auto _ : state) chunks = voiceActivity.chunks(s.tenMinutes, never)->size();
    state.counters["chunks"] = static_cast<double>(chunks);
}

void BM_DecodeOpusHour(benchmark::State& state) {
    auto& s = setup();
    // Freeing the decoded samples falls inside the measured time too, as the temporary dies within
    // the iteration.
    for (auto _ : state) benchmark::DoNotOptimize(speech::decodeAudio(s.opusHour).size());
}

void BM_FfmpegOpusHour(benchmark::State& state) {
    auto& s = setup();
    // Mono 32-bit floats at 16 kHz, the rate of the set-up's samples. The time includes starting
    // the shell and the tool.
    const auto command = "ffmpeg -v error -i '" + s.opusHour.string() + "' -ac 1 -ar 16000 -f f32le - > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    }
}

void BM_DiariseTenMinutes(benchmark::State& state) {
    auto& s = setup();
    const auto diariser = speech::makeSherpaDiariser(s.models, s.layout);
    std::size_t turns = 0;
    for (auto _ : state) turns = diariser->diarise(s.tenMinutes)->size();
    state.counters["turns"] = static_cast<double>(turns);
}

// Wall time is what counts throughout: CPU time of the benchmark's thread would miss work done by
// other threads and by the ffmpeg process.
BENCHMARK(BM_EngineRecognition)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WhisperFullOnChunks)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_VoiceActivityTenMinutes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// An odd number of pairs makes each median a single measured value.
BENCHMARK(BM_EngineAgainstWhisperFull)->Unit(benchmark::kSecond)->Iterations(bench::sized(9, 1))->UseRealTime();
BENCHMARK(BM_DecodeOpusHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegOpusHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DiariseTenMinutes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ruvel

// The folder is an argument, so it is settled before any benchmark runs.
int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, ruvel::benchFolder()); }
