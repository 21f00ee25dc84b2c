/*
 * Starts the running test binary again through env with a filter for one case, then judges the
 * outcome from GoogleTest's printed summary.
 */
#include "Support/CaseAlone.h"

#include <chrono>
#include <filesystem>

namespace ruvel::test {

ProcessResult runCaseAlone(const std::string& name, const std::vector<std::string>& environment) {
    std::vector<std::string> arguments = environment;
    // Resolved here because env would find itself behind /proc/self/exe.
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back("--gtest_filter=" + name);
    arguments.push_back("--gtest_also_run_disabled_tests");
    return ProcessRunner(std::chrono::minutes(5)).run({"/usr/bin/env", arguments});
}

bool passedAlone(const ProcessResult& run) {
    // A filter that matches nothing can end without failure too, hence the count.
    return run.succeeded() && run.stdoutText.find("[  PASSED  ] 1 test.") != std::string::npos &&
           run.stdoutText.find("[  SKIPPED ]") == std::string::npos;
}

}  // namespace ruvel::test
