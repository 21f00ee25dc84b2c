#pragma once
// A PulseAudio daemon of a test's own, from the command line of
// scripts/test-services.sh: a null sink "nullsink" (the computer's sound)
// and a 440 Hz sine source "mic" (the microphone), both the defaults. Tests
// that play into the sink, change defaults or modules, or kill the server
// take one, since ctest runs tests side by side; tests that only listen use
// the shared daemon of the script (PULSE_SERVER). Also plays tones into it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Support/BackgroundProcess.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class PulseDaemon {
public:
    // Starts it and waits up to 10 s for it to answer; when it does not,
    // running() is false and failure() tells why.
    PulseDaemon();

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // Its address, as PULSE_SERVER takes it.
    const std::string& server() const { return server_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Runs pactl against it and returns what it printed; throws std::runtime_error when pactl fails.
    std::string pactl(const std::vector<std::string>& arguments) const;
    // Holds it (SIGSTOP) until resume(), as a loaded machine may: it takes
    // connections and requests and answers none meanwhile. Returns once it
    // stands still; resume() before it goes, or its end takes 5 s.
    void pause();
    void resume();
    // Ends it at once (SIGKILL), as a crash would.
    void kill() { process_->stop(SIGKILL); }
    // Stops it (SIGTERM) and starts it again at the same address, as an
    // update or a person does; running() tells whether it answers again.
    void restart();

    // Plays a tone of `frequency` Hz at `amplitude` into `sink` for
    // `seconds`, from now until the returned player goes; returns once the
    // server has the stream.
    std::unique_ptr<BackgroundProcess> playTone(double frequency, float amplitude, double seconds,
                                                const std::string& sink = "nullsink") const;
    // Plays mono 48 kHz `samples` into `sink` in the same way.
    std::unique_ptr<BackgroundProcess> play(const std::vector<float>& samples,
                                            const std::string& sink = "nullsink") const;

private:
    void start();

    TempDir folder_;
    std::string server_;
    std::string failure_;
    std::unique_ptr<BackgroundProcess> process_;
    mutable int tones_ = 0;
};

// The shared daemon's address from PULSE_SERVER; empty without one.
std::string sharedPulseServer();

// The daemon of this test program, started at the first call and named in
// PULSE_SERVER from then on: a process's sound output stays with the first
// server it finds, so every test of the program that plays plays into this
// one. It ends once the tests have run (a later call starts it again).
PulseDaemon& programPulseDaemon();

}  // namespace ruvel::test
