// A 500 MB recogniser model fetched by SpeechModelDownloader (hub listings,
// the redirect to storage, the ".part" file streamed to disk, its SHA-256
// checked, moved into place) against `curl -L -o` fetching the same file by
// the same URL from the same fake hub, alternating in one run. The fake hub
// of the tests runs in a child process, so its copy of the file stays out of
// this process's memory. Reports both throughputs, their ratio (target >=
// 0.9), how far this process's peak resident memory rose during one download
// (target: flat, < 16 MiB), and whether every progress report was monotonic
// and never beyond the model's size.
//
// RUVEL_BENCH_DIR picks the folder for the files (default: the system's
// temporary folder); it is removed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "Command.h"
#include "FakeInChild.h"
#include "HTTP/CurlTransport.h"
#include "ResidentMemory.h"
#include "Smoke.h"
#include "Speech/SpeechModelDownloader.h"
#include "Support/FakeModelHub.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

const std::size_t modelBytes = bench::sized<std::size_t>(500'000'000, 5'000'000);
constexpr const char* modelID = "tiny";

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-speech-model-bench");
    return folder;
}

// Incompressible, so nothing on the way gains from repetition.
std::string modelContent() {
    std::string content(modelBytes, '\0');
    std::mt19937_64 random(20261213);
    for (std::size_t at = 0; at + 8 <= content.size(); at += 8) {
        const std::uint64_t word = random();
        std::memcpy(content.data() + at, &word, 8);
    }
    return content;
}

std::unique_ptr<test::FakeModelHub> makeHub() {
    auto hub = std::make_unique<test::FakeModelHub>();
    hub->add(std::string(SpeechModelLayout::whisperRepo), "ggml-tiny.bin", modelContent());
    hub->add(std::string(SpeechModelLayout::segmentationRepo), std::string(SpeechModelLayout::segmentationFile),
             std::string(4096, 's'));
    hub->add(std::string(SpeechModelLayout::embeddingRepo), std::string(SpeechModelLayout::embeddingFile),
             std::string(4096, 'e'));
    return hub;
}

// Every report of one download, taken from whichever thread reports.
struct ProgressLog {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    std::int64_t reports = 0;
    bool monotonic = true;
    bool capped = true;

    void operator()(const SpeechModelDownload& d) {
        std::lock_guard lock(mutex);
        monotonic = monotonic && d.done >= last;
        capped = capped && d.done <= d.total && (total == 0 || d.total == total);
        last = d.done;
        total = d.total;
        ++reports;
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SpeechModelDownloadAgainstCurl(benchmark::State& state) {
    bench::FakeInChild hub(makeHub);
    CurlTransport transport = CurlTransport::storage(bench::privateFolderIn(benchFolder()));
    const SpeechModelFolder folder(benchFolder() / "models");
    SpeechModelDownloader downloader(folder, transport, hub.base());
    const auto layout = *SpeechModelLayout::make(modelID);
    const fs::path modelFile = folder.url(layout.whisperFile());
    const fs::path curlFile = benchFolder() / "curl.bin";
    const std::string url =
        hub.base() + "/" + std::string(SpeechModelLayout::whisperRepo) + "/resolve/main/ggml-tiny.bin";

    // The speaker and voice-activity models once, so that each round fetches the recogniser file alone.
    if (downloader.download(modelID, {}) != SpeechModelFiles::State::ready()) {
        state.SkipWithError("first download incomplete");
        return;
    }
    double ours = 0;
    double curl = 0;
    double growth = 0;
    bool monotonic = true;
    bool capped = true;
    std::int64_t reports = 0;
    for (auto _ : state) {
        fs::remove(modelFile);
        ProgressLog progress;
        bench::resetPeakResident();
        const double before = bench::statusMiB("VmRSS");
        auto start = Clock::now();
        const auto result = downloader.download(modelID, [&progress](const SpeechModelDownload& d) { progress(d); });
        ours += seconds(Clock::now() - start);
        growth = std::max(growth, bench::statusMiB("VmHWM") - before);
        if (result != SpeechModelFiles::State::ready()) state.SkipWithError("download incomplete");
        monotonic = monotonic && progress.monotonic;
        capped = capped && progress.capped && progress.last == progress.total;
        reports += progress.reports;

        // Each side removes its own earlier file just before it runs, so both
        // start after the same work of the file system.
        fs::remove(curlFile);
        start = Clock::now();
        if (!bench::runCommand({"curl", "-s", "-f", "-L", "-o", curlFile.string(), url}) ||
            fs::file_size(curlFile) != modelBytes) {
            state.SkipWithError("curl failed");
        }
        curl += seconds(Clock::now() - start);
    }
    fs::remove(curlFile);
    const double n = static_cast<double>(state.iterations());
    const double megabytes = static_cast<double>(modelBytes) / 1e6;
    state.counters["ours_MBps"] = megabytes * n / ours;
    state.counters["curl_MBps"] = megabytes * n / curl;
    state.counters["ratio"] = curl / ours;
    state.counters["peak_rss_growth_MiB"] = growth;
    state.counters["progress_reports"] = static_cast<double>(reports) / n;
    state.counters["progress_monotonic"] = monotonic ? 1 : 0;
    state.counters["progress_capped"] = capped ? 1 : 0;
}

BENCHMARK(BM_SpeechModelDownloadAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
