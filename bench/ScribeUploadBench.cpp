// A 200 MB speech-to-text upload through ScribeClient (form laid out from the
// audio file, streamed by the transport) to the fake ElevenLabs service on
// the loopback interface, against `curl -F` sending the same file and fields
// to the same service, alternating in one run. Each pair runs against a
// fresh fake in a child process, so that the fake's recording of 200 MB
// bodies stays out of this process's memory. Reports both throughputs, their
// ratio (target >= 0.8) and how far this process's peak resident memory rose
// above its size before the upload (target < 16 MiB).
//
// The audio file goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "Command.h"
#include "FakeInChild.h"
#include "HTTP/CurlTransport.h"
#include "ResidentMemory.h"
#include "Scribe/ScribeClient.h"
#include "Smoke.h"
#include "Support/FakeElevenLabs.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;
using Clock = std::chrono::steady_clock;

const std::int64_t audioBytes = bench::sized<std::int64_t>(200'000'000, 2'000'000);
constexpr const char* keyText = "sk_bench_0123456789";

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-scribe-bench");
    return folder;
}

// Where the transport lays out the form.
fs::path privateFolder() {
    static const fs::path folder = bench::privateFolderIn(benchFolder());
    return folder;
}

// Incompressible bytes, so that nothing on the way gains from repetition.
fs::path audioFile() {
    static const fs::path path = [] {
        fs::create_directories(benchFolder());
        fs::path file = benchFolder() / "meeting.ogg";
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(20251212);
        std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
        for (std::int64_t left = audioBytes; left > 0;) {
            for (auto& word : chunk) word = random();
            auto piece = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size() * sizeof(std::uint64_t)));
            out.write(reinterpret_cast<const char*>(chunk.data()), piece);
            left -= piece;
        }
        return file;
    }();
    return path;
}

auto makeFake() { return std::make_unique<test::FakeElevenLabs>(); }

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const TranscribeRequest request{"scribe_v3", "cs", {"Ruvel", "Plaud"}, true};

bool uploadWithCurl(const std::string& base) {
    std::vector<std::string> args{"curl",
                                  "-s",
                                  "-f",
                                  "-o",
                                  "/dev/null",
                                  "-H",
                                  std::string("xi-api-key: ") + keyText,
                                  "-H",
                                  "Accept: application/json",
                                  "-F",
                                  "file=@" + audioFile().string() + ";filename=audio.ogg;type=audio/ogg",
                                  "-F",
                                  "model_id=scribe_v3",
                                  "-F",
                                  "diarize=true",
                                  "-F",
                                  "timestamps_granularity=word",
                                  "-F",
                                  "tag_audio_events=false",
                                  "-F",
                                  "language_code=cs",
                                  "-F",
                                  "use_speaker_library=true",
                                  "-F",
                                  "keyterms=Ruvel",
                                  "-F",
                                  "keyterms=Plaud",
                                  base + "/v1/speech-to-text"};
    return bench::runCommand(std::move(args));
}

void BM_ScribeUploadAgainstCurl(benchmark::State& state) {
    const fs::path audio = audioFile();
    auto transport = std::make_shared<CurlTransport>(CurlTransport::upload(privateFolder()));
    double ours = 0;
    double curl = 0;
    double growth = 0;
    for (auto _ : state) {
        {
            bench::FakeInChild fake(makeFake);
            ScribeClient client(fake.base(), APIKey::parsing(keyText), transport, ScribeClient::retryPolicy,
                                Sleeper::none(), ScribeClient::uploadTimeout);
            bench::resetPeakResident();
            const double before = bench::statusMiB("VmRSS");
            const auto start = Clock::now();
            RawTranscript raw = client.transcribe(audio, request);
            ours += seconds(Clock::now() - start);
            growth = std::max(growth, bench::statusMiB("VmHWM") - before);
            if (raw.body.empty()) state.SkipWithError("no transcript");
        }
        {
            bench::FakeInChild fake(makeFake);
            const auto start = Clock::now();
            if (!uploadWithCurl(fake.base())) state.SkipWithError("curl failed");
            curl += seconds(Clock::now() - start);
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double megabytes = static_cast<double>(audioBytes) / 1e6;
    state.counters["ours_MBps"] = megabytes * n / ours;
    state.counters["curl_MBps"] = megabytes * n / curl;
    state.counters["ratio"] = curl / ours;
    state.counters["peak_rss_growth_MiB"] = growth;
}

BENCHMARK(BM_ScribeUploadAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
