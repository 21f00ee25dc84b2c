/*
 * Runs a PulseAudio daemon through the test services script and drives it with signals and with
 * the pactl and pacat programs. The constructor and restart() share start(), which asks again and
 * again until the daemon answers and keeps a failure as text, while pause(), pactl() and play()
 * throw. The socket lies in the object's folder, so the address stays the same across a restart.
 */
#include "Support/PulseDaemon.h"

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "Jobs/ProcessRunner.h"
#include "Support/ServiceStart.h"

namespace ruvel::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto pollInterval = std::chrono::milliseconds(50);

// A log that cannot be opened gives an empty string; of a long one the last 2000 bytes remain.
std::string tail(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

PulseDaemon::PulseDaemon() : server_("unix:" + (folder_.path() / "native").string()) { start(); }

void PulseDaemon::restart() {
    process_->stop();
    // running() is read from this text and start() only sets it on failure, so an old failure
    // would otherwise outlast a good restart.
    failure_.clear();
    start();
}

void PulseDaemon::start() {
    try {
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"bash", RUVEL_TEST_SERVICES, "--pulse-daemon", folder_.path().string()},
            folder_ / "log");
    } catch (const std::exception& e) {
        failure_ = e.what();
        return;
    }
    const auto deadline = Clock::now() + serviceStartLimit;
    while (true) {
        try {
            // The answer itself is dropped: that pactl did not throw shows that the daemon is up.
            pactl({"info"});
            return;
        } catch (const std::exception&) {
        }
        if (!process_->running()) {
            failure_ = "the PulseAudio daemon ended: " + tail(folder_ / "log");
            return;
        }
        if (Clock::now() >= deadline) {
            failure_ = "the PulseAudio daemon did not answer " + withinStartLimit();
            return;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

void PulseDaemon::pause() {
    ::kill(process_->pid(), SIGSTOP);
    // The signal is sent without waiting for its effect, so the process state is polled until it
    // reads T, stopped.
    const auto deadline = Clock::now() + serviceStartLimit;
    while (Clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(process_->pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state follows the parenthesised name.
        const auto name = text.rfind(')');
        // The search runs from the end because a process name may hold parentheses itself; "812
        // (name) T 1" matches at the last one.
        if (name != std::string::npos && text.compare(name, 3, ") T") == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("the PulseAudio daemon did not stop " + withinStartLimit());
}

void PulseDaemon::resume() { ::kill(process_->pid(), SIGCONT); }

std::string PulseDaemon::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"pactl", "-s", server_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ProcessResult result = ProcessRunner(std::chrono::seconds(5)).run({"/usr/bin/env", all});
    if (!result.succeeded()) throw std::runtime_error("pactl failed: " + result.stderrText);
    return result.stdoutText;
}

std::unique_ptr<BackgroundProcess> PulseDaemon::playTone(double frequency, float amplitude, double seconds,
                                                         const std::string& sink) const {
    // One sample for each 1/48000 s, so 0.5 s gives 24,000; a fraction of a sample is dropped.
    std::vector<float> samples(std::size_t(seconds * 48000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 48000));
    }
    return play(samples, sink);
}

std::unique_ptr<BackgroundProcess> PulseDaemon::play(const std::vector<float>& samples, const std::string& sink) const {
    // The counter gives each call a file of its own, so a new tone does not overwrite one that a
    // player is still reading.
    const std::filesystem::path file = folder_ / ("tone-" + std::to_string(++tones_) + ".raw");
    // The unnamed stream is closed at the end of this statement, so the samples are on file before
    // pacat opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    auto player = std::make_unique<BackgroundProcess>(std::vector<std::string>{"pacat", "--raw", "--format=float32le",
                                                                               "--rate=48000", "--channels=1", "-s",
                                                                               server_, "-d", sink, file.string()});
    const auto deadline = Clock::now() + serviceStartLimit;
    // An empty list means that the server has no stream yet; a player that ends before then is an
    // error too.
    while (pactl({"list", "short", "sink-inputs"}).empty()) {
        if (!player->running() || Clock::now() >= deadline) throw std::runtime_error("pacat did not start playing");
        std::this_thread::sleep_for(pollInterval);
    }
    return player;
}

std::string sharedPulseServer() {
    const char* server = std::getenv("PULSE_SERVER");
    return server ? server : "";
}

}  // namespace ruvel::test
