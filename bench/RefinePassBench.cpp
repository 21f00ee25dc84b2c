// A second processing run over 10,000 processed recordings against the
// archive scan alone, in one run. The first run (untimed) names the folders
// after their titles; every later run must find nothing to do: no model call,
// no model list, and no file of the archive written (checked by comparing
// every name, size and modification time before and after one run). Only
// state.json, which every run rewrites, changes.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <map>

#include "BenchArchive.h"
#include "BenchFolder.h"
#include "Refine/RefinePass.h"
#include "Smoke.h"

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-refine-pass-bench");
    return folder;
}

// Counts every call; a settled archive must cause none.
class CountingModel : public ModelClient {
public:
    mutable std::atomic<int> calls{0};

    ModelProvider provider() const override { return ModelProvider::local; }
    void checkKey(std::stop_token) const override { ++calls; }
    std::vector<ModelInfo> listModels(ModelCapability, std::stop_token) const override {
        ++calls;
        return {};
    }
    GenerateResult generate(const GenerateRequest&, std::stop_token) const override {
        ++calls;
        return {};
    }
};

// Every entry under the root with its size and modification time.
std::map<std::string, std::pair<std::int64_t, std::int64_t>> listing(const fs::path& root) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        out[entry.path().native()] = {std::int64_t(info.st_size),
                                      std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    }
    return out;
}

struct Settled {
    Archive archive;
    std::shared_ptr<CountingModel> model = std::make_shared<CountingModel>();
    RefinePass pass;
};

Settled settledArchive(int count) {
    const fs::path root = benchFolder() / ("archive-" + std::to_string(count));
    const ModelChoice choice{ModelProvider::local, "example-model"};
    Archive archive(bench::processedArchive(root, count, true), TimeZone::utc());
    auto model = std::make_shared<CountingModel>();
    RefinePass pass({{ModelProvider::local, model}}, archive, RefinePass::Settings{choice, choice, 3, {}, true},
                    StateStore(benchFolder() / ("state-" + std::to_string(count) + ".json")));
    pass.run({}, WallClock::system(), {});
    return Settled{archive, model, pass};
}

void BM_Scan(benchmark::State& state) {
    const Settled settled = settledArchive(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(settled.archive.scan());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SecondRun(benchmark::State& state) {
    Settled settled = settledArchive(int(state.range(0)));
    const auto before = listing(settled.archive.root());
    const int callsBefore = settled.model->calls.load();
    for (auto _ : state) {
        const RefinePassReport report = settled.pass.run({}, WallClock::system(), {});
        if (report.requests != 0 || report.cleaned != 0 || report.summarised != 0) state.SkipWithError("work done");
    }
    const bool unchanged = listing(settled.archive.root()) == before;
    if (!unchanged) state.SkipWithError("the archive was written");
    state.counters["model_calls"] = double(settled.model->calls.load() - callsBefore);
    state.counters["archive_unchanged"] = unchanged ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const int recordings = bench::sized(10000, 100);

BENCHMARK(BM_Scan)->Arg(recordings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondRun)->Arg(recordings)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
