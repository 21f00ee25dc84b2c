#pragma once
// This process's resident memory as /proc/self/status gives it (or another
// process's, from its own status file), and a reset of its peak, so a
// benchmark can show how far one operation raised it.

#include <fstream>
#include <string>

namespace ruvel::bench {

// A figure of /proc/self/status (or `file`) in MiB ("VmRSS", "VmHWM"); 0 when absent.
inline double statusMiB(const std::string& name, const std::string& file = "/proc/self/status") {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) return std::stod(line.substr(name.size() + 1)) / 1024.0;
    }
    return 0;
}

// Lets the peak resident size start again from the current one.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace ruvel::bench
