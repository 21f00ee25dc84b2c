// The audio download's verification (one pass computing SHA-256 and MD5,
// then a flush) against sha256sum and md5sum run one after the other on the
// same 1 GiB file, in one run, with the page cache warm for both.
//
// The file goes to a fresh folder in the system's temporary folder, removed
// at the end; RUVEL_BENCH_DIR names a folder to keep it in instead.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "Plaud/PlaudClient.h"
#include "Smoke.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ruvel;

const std::int64_t fileBytes = bench::sized(std::int64_t{1} << 30, std::int64_t{4} << 20);

fs::path benchFolder() {
    static const fs::path folder = ruvel::bench::folderFor("ruvel-plaud-bench");
    return folder;
}

// Written and synced once, then read once so that every side starts with the page cache warm.
fs::path bigFile() {
    static const fs::path file = [] {
        fs::path path = benchFolder() / "audio.bin";
        if (!fs::exists(path) || fs::file_size(path) != static_cast<std::uintmax_t>(fileBytes)) {
            fs::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 13);
            for (std::int64_t written = 0; written < fileBytes; written += std::int64_t(block.size())) {
                block[0] = char(written >> 20);
                out.write(block.data(), std::streamsize(block.size()));
            }
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        std::vector<char> buffer(1 << 20);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
        return path;
    }();
    return file;
}

// The resident set's high-water mark, in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

bool runTool(const char* tool, std::string path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(tool), path.data(), nullptr};
    pid_t child = 0;
    int spawned = posix_spawnp(&child, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Verify(benchmark::State& state) {
    const fs::path file = bigFile();
    const HTTPResponse response{200, {{"Content-Length", std::to_string(fileBytes)}}, ""};
    const long before = peakResidentKiB();
    for (auto _ : state) benchmark::DoNotOptimize(PlaudClient::verify(response, file));
    state.counters["peak_rss_growth_KiB"] = double(peakResidentKiB() - before);
    state.SetBytesProcessed(state.iterations() * fileBytes);
}

void BM_Sha256sumThenMd5sum(benchmark::State& state) {
    const fs::path file = bigFile();
    for (auto _ : state) {
        if (!runTool("sha256sum", file) || !runTool("md5sum", file)) {
            state.SkipWithError("sha256sum or md5sum cannot run");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * fileBytes);
}

const double runTime = bench::sized(5.0, 0.01);

BENCHMARK(BM_Sha256sumThenMd5sum)->Unit(benchmark::kMillisecond)->MinTime(runTime)->UseRealTime();
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->MinTime(runTime)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return ruvel::bench::runKeepingOnlyChosenFolder(argc, argv, benchFolder()); }
