// The archive scan against a plain walk that opens and reads the same
// manifests, and sha256File against the sha256sum tool, in one run.
//
// The generated data goes to a fresh folder in the system's temporary folder,
// removed at the end; RUVEL_BENCH_DIR names a folder to keep it in instead, so
// later runs reuse it.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/Sha256File.h"
#include "BenchArchive.h"
#include "BenchFolder.h"
#include "JSON/SerdeJSON.h"
#include "ResidentMemory.h"
#include "Smoke.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-archive-bench");
    return folder;
}

fs::path generateArchive(int count) {
    return ruvel::bench::processedArchive(benchFolder() / ("archive-" + std::to_string(count)), count, false);
}

std::vector<fs::path> children(const fs::path& folder) {
    std::vector<fs::path> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.') out.push_back(folder / entry->d_name);
    }
    return out;
}

// The floor: list years, months and folders, open and read every manifest.
std::size_t rawWalk(const fs::path& root) {
    std::size_t bytes = 0;
    char block[16384];
    for (const auto& year : children(root)) {
        for (const auto& month : children(year)) {
            for (const auto& folder : children(month)) {
                int fd = ::open((folder / ".manifest.json").c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                std::string text;
                for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) text.append(block, std::size_t(n));
                ::close(fd);
                bytes += text.size();
            }
        }
    }
    return bytes;
}

void BM_RawWalk(benchmark::State& state) {
    fs::path root = generateArchive(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rawWalk(root));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Scan(benchmark::State& state) {
    Archive archive(generateArchive(int(state.range(0))), TimeZone::utc());
    for (auto _ : state) {
        ArchiveScan scan = archive.scan();
        if (scan.recordings.size() != std::size_t(state.range(0))) state.SkipWithError("recordings lost");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The memory one scan holds, per recording, untimed: the heap in use
// (mallinfo2 walks every thread's arena and counts whole chunks), the
// resident memory it adds while held, and the peak resident memory while
// scanning (the manifests' bytes and the decoders' buffers on every thread).
void BM_ScanMemory(benchmark::State& state) {
    Archive archive(generateArchive(int(state.range(0))), TimeZone::utc());
    const double recordings = double(state.range(0));
    double heap = 0, resident = 0, peak = 0;
    for (auto _ : state) {
        // Freed memory of the generation and of earlier runs goes back first.
        ::malloc_trim(0);
        const std::size_t heapBefore = ::mallinfo2().uordblks;
        const double residentBefore = bench::statusMiB("VmRSS");
        bench::resetPeakResident();
        ArchiveScan scan = archive.scan();
        heap = double(::mallinfo2().uordblks - heapBefore);
        resident = (bench::statusMiB("VmRSS") - residentBefore) * 1024 * 1024;
        peak = (bench::statusMiB("VmHWM") - residentBefore) * 1024 * 1024;
        if (scan.recordings.size() != std::size_t(state.range(0))) state.SkipWithError("recordings lost");
    }
    state.counters["heap_per_recording"] = heap / recordings;
    state.counters["resident_per_recording"] = resident / recordings;
    state.counters["peak_resident_per_recording"] = peak / recordings;
}

// Decoding alone, from memory: the part of the scan above the file reads.
void BM_DecodeManifest(benchmark::State& state) {
    std::string bytes = ruvel::bench::typicalManifest(1, *Timestamp::fromRFC3339("2015-01-01T08:00:00Z")).encoded();
    for (auto _ : state) benchmark::DoNotOptimize(json::SerdeJSON::decode<Manifest>(bytes));
    state.SetItemsProcessed(state.iterations());
}

fs::path bigFile() {
    fs::path file = benchFolder() / "one-gib.bin";
    if (fs::exists(file)) return file;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 13);
    for (int i = 0; i < bench::sized(1024, 4); ++i) out.write(block.data(), std::streamsize(block.size()));
    return file;
}

void BM_Sha256File(benchmark::State& state) {
    fs::path file = bigFile();
    for (auto _ : state) benchmark::DoNotOptimize(sha256File(file));
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(file)));
}

void BM_Sha256sumTool(benchmark::State& state) {
    fs::path file = bigFile();
    std::string path = file.string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("sha256sum"), path.data(), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, "sha256sum", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("sha256sum cannot run");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(file)));
}

const int fewRecordings = bench::sized(1000, 20);
const int manyRecordings = bench::sized(10000, 100);
const double hashingTime = bench::sized(3.0, 0.01);

BENCHMARK(BM_RawWalk)
    ->Arg(fewRecordings)
    ->Arg(manyRecordings)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Scan)
    ->Arg(fewRecordings)
    ->Arg(manyRecordings)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ScanMemory)
    ->Arg(fewRecordings)
    ->Arg(manyRecordings)
    ->Arg(bench::sized(50000, 200))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeManifest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->MinTime(hashingTime)->UseRealTime();
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->MinTime(hashingTime)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
