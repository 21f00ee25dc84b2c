// The test program's own sound server (Support/PulseDaemon.h), apart from
// the daemon itself, which the benchmarks use without GoogleTest.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Support/PulseDaemon.h"

namespace ruvel::test {

namespace {

std::unique_ptr<PulseDaemon> programDaemon;

// Ends the daemon, and its folder with it, once the tests have run: a
// process that played leaves without running the exit handlers registered
// before its player's end (Player/KeptPlayers.h), a static's end among them.
class ProgramDaemonEnd : public testing::Environment {
public:
    void TearDown() override { programDaemon.reset(); }
};

}  // namespace

PulseDaemon& programPulseDaemon() {
    static const bool ending = [] {
        testing::AddGlobalTestEnvironment(new ProgramDaemonEnd);
        return true;
    }();
    static_cast<void>(ending);
    if (!programDaemon) {
        programDaemon = std::make_unique<PulseDaemon>();
        if (programDaemon->running()) setenv("PULSE_SERVER", programDaemon->server().c_str(), 1);
    }
    return *programDaemon;
}

}  // namespace ruvel::test
