// The sync planner over 10,000 listed against 10,000 archived recordings
// (target under 50 ms, growing as n log n), and a whole second sync run over
// a 1,000-recording archive where everything is skipped, timed next to the
// archive scan alone in the same run: their difference is the fixed cost of
// the listing's pages and one write of state.json. The run is checked to
// fetch no detail and write no manifest. The fake Plaud service of the tests
// answers on the loopback interface.
//
// The archive goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "BenchFolder.h"
#include "Config/Config.h"
#include "HTTP/CurlTransport.h"
#include "Smoke.h"
#include "Support/FakePlaud.h"
#include "Support/TempDir.h"
#include "Sync/SyncRun.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

const Timestamp base(1'700'000'000, 0);

fs::path benchFolder() {
    static const fs::path folder = bench::folderFor("ruvel-sync-bench");
    return folder;
}

std::string idOf(std::int64_t i) {
    std::string digits = std::to_string(i);
    return "rec" + std::string(6 - digits.size(), '0') + digits;
}

Timestamp startOf(std::int64_t i) { return Timestamp(base.seconds() + i * 3600, 0); }

// n listed recordings and n archived ones: most unchanged, every 50th
// longer, every 100th new on one side or gone from the other.
void BM_Plan(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<RecordingSummary> remote;
    std::map<std::string, LocalRecording> local;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint64_t duration = i % 50 == 0 ? 61'000 : 60'000;
        if (i % 100 != 1) remote.push_back({idOf(i), "Recording", startOf(i), duration, "SN-1"});
        if (i % 100 == 2) continue;
        LocalRecording recording;
        recording.dir = "/archive/" + idOf(i);
        recording.manifest = Manifest::fresh(idOf(i), "Recording", startOf(i), 60'000, base);
        recording.manifest.audio = AudioEntry{"audio.ogg", 1000, std::nullopt, std::string(64, '0')};
        local.emplace(idOf(i), std::move(recording));
    }
    // The service lists newest first.
    std::reverse(remote.begin(), remote.end());
    for (auto _ : state) {
        SyncPlan plan = SyncPlanner::plan(remote, local, false, {}, true);
        benchmark::DoNotOptimize(plan);
    }
    state.SetComplexityN(n);
}

const std::int64_t archived = bench::sized<std::int64_t>(1000, 50);

// The archive of `archived` recordings the fake service lists unchanged.
struct SecondRun {
    test::FakePlaud plaud;
    fs::path home = benchFolder() / "home";
    Config config = makeConfig();
    CurlTransport api = CurlTransport::api(home);
    CurlTransport storage = CurlTransport::storage(home);

    SecondRun() {
        std::vector<std::string> items;
        const Archive archive(config.paths.archive, TimeZone::utc());
        const bool made = fs::exists(config.paths.archive);
        for (std::int64_t i = 0; i < archived; ++i) {
            items.push_back(test::FakePlaud::recording(idOf(i), startOf(i).rfc3339()));
            if (made) continue;
            Manifest manifest = Manifest::fresh(idOf(i), "Recording " + idOf(i), startOf(i), 60'000, base);
            manifest.serialNumber = CanonicalText("SN-1");
            manifest.audio = AudioEntry{"audio.ogg", 5, std::nullopt, std::string(64, '0')};
            const fs::path folder = archive.createFolder(manifest);
            test::writeFile(folder / "audio.ogg", "audio");
        }
        plaud.setRecordings(std::move(items));
        TokenStore(config.paths.tokens()).save({"access-1", "refresh-1", "bearer", (base.seconds() - 60) * 1000});
    }

    Config makeConfig() const {
        Config c = Config::defaults(home, home / "app");
        c.apiBase = plaud.apiBase();
        c.paths.archive = home / "Plaud";
        c.settings.requestDelayMs = 0;
        return c;
    }

    SyncRunResult run() {
        const PlaudClient::Options options{
            Duration::milliseconds(0), RetryPolicy::standard, Sleeper::task(), LinkPolicy::strict, true,
            WallClock::fixed(base)};
        return SyncRun::run(config, api, storage, {}, WallClock::fixed(base), options, TimeZone::utc(), false, nullptr,
                            nullptr, std::nullopt, ProgressReporter::none(), StopRequest::none());
    }

    fs::file_time_type newestManifest() const {
        fs::file_time_type newest{};
        for (const auto& [id, local] : Archive(config.paths.archive, TimeZone::utc()).scan().recordings) {
            newest = std::max(newest, fs::last_write_time(local.dir / Manifest::fileName));
        }
        return newest;
    }
};

SecondRun& secondRun() {
    static SecondRun run;
    return run;
}

void BM_SecondRunAllSkipped(benchmark::State& state) {
    SecondRun& fixture = secondRun();
    const fs::file_time_type before = fixture.newestManifest();
    const std::size_t requestsBefore = fixture.plaud.requests().size();
    std::int64_t skipped = 0;
    for (auto _ : state) {
        SyncRunResult result = fixture.run();
        if (!result.report) {
            state.SkipWithError(result.error.value_or("no report").c_str());
            return;
        }
        skipped = result.report->counts["skip"];
    }
    const auto requests = fixture.plaud.requests();
    for (const auto& request : requests) {
        if (request.path() != test::FakePlaud::filesPath) {
            state.SkipWithError(("a request beyond the listing: " + request.path()).c_str());
            return;
        }
    }
    if (fixture.newestManifest() != before) state.SkipWithError("a manifest was written");
    state.counters["skipped"] = static_cast<double>(skipped);
    state.counters["list_pages"] =
        benchmark::Counter(static_cast<double>(requests.size() - requestsBefore), benchmark::Counter::kAvgIterations);
}

void BM_ArchiveScanAlone(benchmark::State& state) {
    SecondRun& fixture = secondRun();
    const Archive archive(fixture.config.paths.archive, TimeZone::utc());
    for (auto _ : state) {
        ArchiveScan scan = archive.scan();
        benchmark::DoNotOptimize(scan);
    }
}

// The run's log lines would drown the figures.
class Quiet : public LogSink {
public:
    void write(const LogRecord&) override {}
};

}  // namespace

BENCHMARK(BM_Plan)
    ->RangeMultiplier(10)
    ->Range(1000, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_ArchiveScanAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondRunAllSkipped)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    Log::setSink(std::make_shared<Quiet>());
    return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder());
}
