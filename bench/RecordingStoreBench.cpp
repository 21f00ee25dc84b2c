// Finishing a three-hour recording made on this computer: measuring the
// audio (mapped and parsed, no copy) and hashing it, and the whole finish of
// the store (settling the part file, measuring, hashing, writing the
// manifest), against the sha256sum tool reading the same file, in the same
// run, with the resident memory each step raised the process's peak by.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Archive/Sha256File.h"
#include "Base/Log.h"
#include "BenchFolder.h"
#include "Command.h"
#include "Files/Atomic.h"
#include "Record/RecordingStore.h"
#include "ResidentMemory.h"
#include "Smoke.h"
#include "ThreeHourOgg.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-recording-store-bench");
    return folder;
}

class NoLog : public LogSink {
public:
    void write(const LogRecord&) override {}
};

// Seconds taken, and how far the resident peak rose above where it began.
template <class Body>
std::pair<double, double> measured(Body&& body) {
    bench::resetPeakResident();
    const double before = bench::statusMiB("VmRSS");
    const auto start = Clock::now();
    body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, bench::statusMiB("VmHWM") - before};
}

void BM_FinishThreeHoursAgainstSha256sum(benchmark::State& state) {
    Log::setSink(std::make_shared<NoLog>());
    // Flushed, so every finish meets the file as the recorder leaves it.
    const fs::path audio = bench::threeHourOggFile(benchFolder());
    Atomic::syncFile(audio);
    const RecordingStore store{Archive(benchFolder() / "archive", TimeZone::utc())};
    const Timestamp at(1'714'550'400, 0);
    std::uint64_t length = 0;
    for (auto _ : state) {
        const auto [toolSeconds, toolPeak] = measured([&] {
            if (!bench::runCommand({"sha256sum", audio.string()})) state.SkipWithError("sha256sum cannot run");
        });
        const auto [measureSeconds, measurePeak] = measured([&] {
            length = RecordingStore::durationMs(audio);
            benchmark::DoNotOptimize(sha256File(audio));
        });
        // The part file is a second name of the generated file: settling renames only the name.
        const ActiveRecording recording = store.begin(RecordingStore::newID(), at);
        fs::create_hard_link(audio, recording.audioPart());
        RecordingFinish finish;
        const auto [finishSeconds, finishPeak] =
            measured([&] { finish = store.finish(recording, VideoFinish::drop(), at); });
        if (!finish.isStored()) state.SkipWithError("the recording was not stored");
        fs::remove_all(recording.dir);

        state.counters["sha256sum_ms"] = toolSeconds * 1e3;
        state.counters["measure_hash_ms"] = measureSeconds * 1e3;
        state.counters["finish_ms"] = finishSeconds * 1e3;
        state.counters["ratio_measure_hash"] = measureSeconds / toolSeconds;
        state.counters["ratio_finish"] = finishSeconds / toolSeconds;
        state.counters["measure_hash_peak_MiB"] = measurePeak;
        state.counters["finish_peak_MiB"] = finishPeak;
    }
    state.counters["file_MB"] = double(fs::file_size(audio)) / 1e6;
    state.counters["length_s"] = double(length) / 1e3;
}
BENCHMARK(BM_FinishThreeHoursAgainstSha256sum)
    ->Iterations(bench::sized(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
