#pragma once
// The setting of a benchmark's run of a driver program (RecordingWalk.h):
// valid settings over an empty archive in the run's folder, with a home and a
// runtime folder of its own there, and the environment that points the
// program at them, at the benchmark's X server and at its sound server.

#include <filesystem>
#include <string>
#include <vector>

namespace ruvel::bench {

std::vector<std::string> programRun(const std::filesystem::path& run, const std::string& display,
                                    const std::string& soundServer);

}  // namespace ruvel::bench
