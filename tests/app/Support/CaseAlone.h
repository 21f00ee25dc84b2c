#pragma once
// Runs one case of this test program in a process of its own, for what a
// process does once, at its first use (QtDBus's system bus, the modules it
// maps): there no earlier case of a suite can have done it first. The case is
// usually a disabled one (DISABLED_...), which only such a run runs.

#include <string>
#include <vector>

#include "Jobs/ProcessRunner.h"

namespace ruvel::test {

// This program run again with `environment` (VAR=value) added, running just
// the case `name` (Suite.Case), at most five minutes.
ProcessResult runCaseAlone(const std::string& name, const std::vector<std::string>& environment = {});

// Whether the run passed its one case (none skipped).
bool passedAlone(const ProcessResult& run);

}  // namespace ruvel::test
