#pragma once
// Where a benchmark keeps the files it generates: RUVEL_BENCH_DIR/<name>,
// kept between runs so large data is made once, or a fresh folder in the
// system's temporary folder, removed when the program ends. A smoke run's
// small data never goes to the kept folder.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Smoke.h"

namespace ruvel::bench {

// RUVEL_BENCH_DIR, or none.
inline const char* keptFolder() { return smokeRun() ? nullptr : std::getenv("RUVEL_BENCH_DIR"); }

inline std::filesystem::path folderFor(const std::string& name) {
    const char* chosen = keptFolder();
    if (chosen) return std::filesystem::path(chosen) / name;
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

// A folder inside `folder` that only this user may enter, made once: where a
// transport lays out its private files.
inline std::filesystem::path privateFolderIn(const std::filesystem::path& folder) {
    const std::filesystem::path made = folder / "private";
    std::filesystem::create_directories(made);
    std::filesystem::permissions(made, std::filesystem::perms::owner_all);
    return made;
}

// A folder `<prefix><n>` made anew in `folder`, n the first number from 1
// whose folder is not there: in a kept folder a run's files never meet those
// of a run before, which stay for reading.
inline std::filesystem::path newNumberedFolder(const std::filesystem::path& folder, const std::string& prefix) {
    std::filesystem::create_directories(folder);
    for (int number = 1; number <= 100000; ++number) {
        const std::filesystem::path made = folder / (prefix + std::to_string(number));
        if (std::filesystem::create_directory(made)) return made;
    }
    throw std::runtime_error("no free folder name in " + folder.string());
}

// Runs the registered benchmarks, then removes `folder` unless RUVEL_BENCH_DIR keeps it.
inline int runKeepingOnlyChosenFolder(int argc, char** argv, const std::filesystem::path& folder) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (keptFolder() == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}

}  // namespace ruvel::bench
